#include "src/main/locale.h"

#include <glib.h>

#include <array>
#include <cstdlib>

#include "common/ascii.h"
#include "common/unicode_text.h"

namespace vesko::shell {
namespace {

constexpr auto trim = trim_white_space;

// A variable that is unset or not valid UTF-8 counts as unset.
std::optional<std::string> read_text(const EnvLookup& env, const char* name) {
  auto value = env(name);
  if (!value || !valid_utf8(*value)) return std::nullopt;
  return value;
}

// Unicode's default (not locale-tailored) full lower-casing. GTK sets the process locale, and a
// Turkish one would turn 'I' into a dotless i under g_utf8_strdown.
std::string full_lowercase(std::string_view s) {
  std::string out;
  for (const char* p = s.data(); p < s.data() + s.size(); p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (c == 0x0130) {  // LATIN CAPITAL LETTER I WITH DOT ABOVE -> i + COMBINING DOT ABOVE
      out += "i\u0307";
      continue;
    }
    // Final sigma would only change which of two 2-byte letters a lone sigma becomes after a cased
    // letter; a lone capital sigma has no letter before it, so the simple mapping is exact here.
    std::array<char, 6> buf{};
    gint n = g_unichar_to_utf8(g_unichar_tolower(c), buf.data());
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

bool is_persian_tag(std::string_view tag) {
  if (!valid_utf8(tag)) return false;
  std::string_view t = trim(tag);
  t = t.substr(0, t.find_first_of("-.@_"));
  if (t.empty()) return false;
  std::string lower = ascii_lower(t);
  return lower == "fa" || lower == "fas" || lower == "per" || lower == "pes" || lower == "prs";
}

std::string pick_window_title(const EnvLookup& env) {
  std::optional<std::string> locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = read_text(env, name);
    if (!value) continue;
    std::string_view trimmed = trim(*value);
    if (!trimmed.empty()) {
      locale = std::string(trimmed);
      break;
    }
  }
  if (!locale || *locale == "C" || *locale == "POSIX" || locale->starts_with("C."))
    return kEnglishTitle;

  std::string language = *locale;
  if (auto list = read_text(env, "LANGUAGE")) {
    std::string_view rest = trim(*list);
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      std::string_view entry = trim(rest.substr(0, colon));
      if (!entry.empty()) {
        language = std::string(entry);
        break;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return is_persian_tag(language) ? kPersianTitle : kEnglishTitle;
}

std::string boot_language(const EnvLookup& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = read_text(env, name);
    if (!value) continue;
    std::string_view head = std::string_view(*value).substr(0, value->find_first_of("_.-@"));
    std::string lower = full_lowercase(head);
    if (lower.size() == 2) return lower;
  }
  return "";
}

}  // namespace vesko::shell
