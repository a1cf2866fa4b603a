#pragma once
// Sign-out propagation: a newer sign-out stamp on disk means that the user signed out in
// another application or instance. The main window then clears its browsing data and loads
// the start address. A watch thread looks every 1.5 s and a focus hook whenever the window
// gains focus.
#include <functional>
#include <optional>
#include <string>

#include "url/url.h"
#include "webview/window.h"

namespace vesko::signin {

// What the focus hook and the watch thread each own. The window is a handle: every operation
// looks the window up on the main thread, so a window gone is an error, never a dangling view.
struct WatchCapture {
  wv::WindowHandle window;
  std::string wall_url;  // the start address in use
};

// Clears the window's browsing data and, once WebKit has answered, loads `url` (when given).
// `answered` then runs on the main thread with whether the load was requested. Any thread;
// never waits.
void sign_out_window(const wv::WindowHandle& window, std::optional<whatwg::Url> url,
                     std::function<void(bool)> answered);

// True when the stamp on disk is newer than LAST_SEEN_SIGNOUT; it is then taken over (one
// atomic exchange) and the sign-out is logged.
bool take_new_signout();

// The start address as the watchers load it: none when it does not parse.
std::optional<whatwg::Url> wall_address(const std::string& wall_url);

// The watch thread's check: on a new stamp, signs the window out and waits for it. True means
// keep watching: the load was requested, or there was nothing new and the window still exists.
bool check_signed_out_elsewhere(const wv::WindowHandle& window, const std::string& wall_url);

// Checks every 1.5 s until the check answers false.
void signout_watch_thread_body(WatchCapture capture);

// The main window's event hook: on focus gained it looks for a new stamp and, on one, starts
// signing the window out without waiting for it (the main loop keeps running).
void focus_hook(const WatchCapture& capture, wv::WindowEvent event);

// Attaches the focus hook to `window` and starts the detached watch thread, each with its own
// capture. A thread that cannot start ends the program.
void start_signout_watchers(const wv::WindowHandle& window, const std::string& wall_url);

}  // namespace vesko::signin
