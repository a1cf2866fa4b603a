#include "src/main/tts_args.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "common/ascii.h"

namespace vesko::shell {

std::string_view cut_speak_text(std::string_view text) {
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t n = 0; n < kMaxSpeakCodePoints && p < end; ++n) p = g_utf8_next_char(p);
  return text.substr(0, static_cast<std::size_t>(std::min(p, end) - text.data()));
}

int speech_rate(std::optional<double> rate) {
  double wide = rate.value_or(1.0);
  if (std::isnan(wide)) return 0;
  // Clamped while still a double: narrowing an out-of-range double to float is undefined.
  wide = std::clamp(wide, 0.1, 2.0);
  const float r = std::clamp(static_cast<float>(wide), 0.1f, 2.0f);
  const float v = std::round((r - 1.0f) * 100.0f);
  return std::clamp(static_cast<int>(v), -100, 100);
}

std::optional<std::string> speech_language(std::string_view lang) {
  std::string_view part = lang.substr(0, lang.find_first_of("-_"));
  for (char c : part) {
    if (!is_ascii_alphanumeric(c)) return std::nullopt;
  }
  return std::string(part);
}

std::vector<std::string> speak_argv(std::string_view text, std::optional<std::string_view> lang,
                                    std::optional<double> rate) {
  std::vector<std::string> argv{kSpdSay, "-r", std::to_string(speech_rate(rate))};
  if (lang) {
    if (auto part = speech_language(*lang)) {
      argv.push_back("-l");
      argv.push_back(std::move(*part));
    }
  }
  argv.push_back("--");
  argv.emplace_back(text);
  return argv;
}

std::vector<std::string> cancel_argv() {
  return {kSpdSay, "-C"};
}

}  // namespace vesko::shell
