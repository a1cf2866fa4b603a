#pragma once
// The speech commands, over the desktop's speech dispatcher tool spd-say. All run on the main
// thread, which they hold while the probe and the cancel run.
#include "webview/application.h"
#include "webview/ipc.h"

namespace vesko::shell {

inline constexpr char kNoTtsBackend[] = "no tts backend";
inline constexpr char kTextHoldsNul[] = "tts_speak: text holds a NUL character";

// Whether "which spd-say" exits with status 0. Caches nothing.
bool probe_tts_backend();

// tts_available: the first call probes; every call answers what that probe found.
wv::CommandResult tts_available(wv::Application& app, const wv::Invoke& call);
// tts_speak {text, lang?, rate?}: cancels what is being said, then starts a speak process that
// nobody waits for.
wv::CommandResult tts_speak(wv::Application& app, const wv::Invoke& call);
// tts_stop: cancels what is being said; always null.
wv::CommandResult tts_stop(wv::Application& app, const wv::Invoke& call);

}  // namespace vesko::shell
