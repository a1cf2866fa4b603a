/*
 * Both watchers, the focus hook and the polling thread, go through take_new_signout, which
 * compares the stamp on disk with the shared LAST_SEEN_SIGNOUT, so a stamp that one has taken is
 * no longer new to the other. On a new stamp, sign_out_window clears the browsing data and then
 * requests the start page. The thread blocks until that is answered and uses the answer to decide
 * whether to go on; the hook passes no callback and returns at once.
 */
#include "src/signin/signout_watch.h"

#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "common/fatal.h"
#include "shared-signin/signin_dir.h"
#include "shared-signin/signout_stamp.h"
#include "src/signin/last_seen_signout.h"
#include "src/signin/signin_log.h"

namespace vesko::signin {
namespace {

constexpr auto kWatchPeriod = std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000);

}  // namespace

void sign_out_window(const wv::WindowHandle& window, std::optional<whatwg::Url> url,
                     std::function<void(bool)> answered) {
  // The load goes out only after the clearing, so the start page asks with no old cookie.
  window.clear_all_browsing_data(
      [window, url = std::move(url), answered = std::move(answered)](wv::WindowResult) {
        bool requested = url && window.navigate(*url).has_value();
        if (answered) answered(requested);
      });
}

bool take_new_signout() {
  std::int64_t stamp = read_signed_out_at(signin_dir());
  // An equal stamp counts as already seen.
  if (stamp <= LAST_SEEN_SIGNOUT.load()) return false;
  LAST_SEEN_SIGNOUT.exchange(stamp);
  signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
  return true;
}

std::optional<whatwg::Url> wall_address(const std::string& wall_url) {
  auto url = whatwg::parse_url(wall_url);
  if (!url) return std::nullopt;
  return std::move(*url);
}

bool check_signed_out_elsewhere(const wv::WindowHandle& window, const std::string& wall_url) {
  if (take_new_signout()) {
    auto url = wall_address(wall_url);
    // std::function needs a copyable callable and std::promise can only be moved, so the lambda
    // holds it through a shared_ptr.
    auto done = std::make_shared<std::promise<bool>>();
    auto requested = done->get_future();
    sign_out_window(window, url, [done](bool r) { done->set_value(r); });
    bool navigated = false;
    try {
      navigated = requested.get();
    } catch (const std::future_error&) {
      return false;  // the loop is gone, and the window with it
    }
    // With no usable address the answer is false by construction, which must not end the watch, so
    // the window's existence decides below.
    if (url) return navigated;
  }
  return window.current_url().has_value();
}

void signout_watch_thread_body(WatchCapture capture) {
  do {
    std::this_thread::sleep_for(kWatchPeriod);
  } while (check_signed_out_elsewhere(capture.window, capture.wall_url));
}

void focus_hook(const WatchCapture& capture, wv::WindowEvent event) {
  if (event != wv::WindowEvent::Focused) return;
  if (!take_new_signout()) return;
  sign_out_window(capture.window, wall_address(capture.wall_url), nullptr);
}

void start_signout_watchers(const wv::WindowHandle& window, const std::string& wall_url) {
  (void)window.on_window_event(
      [capture = WatchCapture{window, wall_url}](wv::WindowEvent e) { focus_hook(capture, e); });
  try {
    std::thread(signout_watch_thread_body, WatchCapture{window, wall_url}).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
}

}  // namespace vesko::signin
