#include "src/main/tts.h"

#include "common/unicode_text.h"
#include "src/main/child_process.h"
#include "src/main/tts_args.h"
#include "webview/main_thread.h"

namespace vesko::shell {
namespace {

// Whether tts_available has probed, and what it found. Set once per process; only the main
// thread touches it, so it needs no lock.
struct TtsAvailableCache {
  bool probed = false;
  bool available = false;
};
TtsAvailableCache TTS_AVAILABLE_CACHE;

ChildSpec child(std::vector<std::string> argv, ChildStreams streams) {
  ChildSpec spec;
  spec.argv = std::move(argv);
  spec.streams = streams;
  return spec;
}

void cancel_speech() {
  (void)spawn_and_wait(child(cancel_argv(), ChildStreams::Inherit));  // never reported
}

}  // namespace

bool probe_tts_backend() {
  auto status = spawn_and_wait(child({"which", kSpdSay}, ChildStreams::OutputToDevNull));
  return status && *status == 0;
}

wv::CommandResult tts_available(wv::Application&, const wv::Invoke&) {
  g_assert(wv::is_main_thread());
  if (!TTS_AVAILABLE_CACHE.probed) {
    TTS_AVAILABLE_CACHE.available = probe_tts_backend();
    TTS_AVAILABLE_CACHE.probed = true;
  }
  return TTS_AVAILABLE_CACHE.available;
}

wv::CommandResult tts_speak(wv::Application&, const wv::Invoke& call) {
  wv::ArgReader args(call);
  auto text = args.string("text");
  if (!text) return std::unexpected(text.error());
  auto lang = args.opt_string("lang");
  if (!lang) return std::unexpected(lang.error());
  auto rate = args.opt_f64("rate");
  if (!rate) return std::unexpected(rate.error());

  if (!probe_tts_backend()) return std::unexpected(kNoTtsBackend);
  std::string_view cut = cut_speak_text(*text);
  // An argument ends at a NUL: the rest would be dropped without a word.
  if (cut.find('\0') != std::string_view::npos) return std::unexpected(kTextHoldsNul);
  if (trim_white_space(cut).empty()) return nullptr;

  cancel_speech();
  std::optional<std::string_view> language;
  if (*lang) language = **lang;
  auto started =
      spawn_detached(child(speak_argv(cut, language, *rate), ChildStreams::OutputToDevNull));
  if (!started) return std::unexpected(started.error());
  return nullptr;
}

wv::CommandResult tts_stop(wv::Application&, const wv::Invoke&) {
  if (probe_tts_backend()) cancel_speech();
  return nullptr;
}

}  // namespace vesko::shell
