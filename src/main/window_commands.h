#pragma once
// The window commands: change the calling window, open a further window on the panel's host,
// start a new instance of the shell at an address on that host.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "webview/application.h"
#include "webview/ipc.h"

namespace vesko::shell {

inline constexpr char kUnknownOp[] = "vesko_window_ctl: unknown op";
inline constexpr char kOpenNoPanel[] = "vesko_open_window: no panel address";
inline constexpr char kOpenBadAddress[] = "vesko_open_window: bad address";
inline constexpr char kOpenForeignHost[] = "vesko_open_window: foreign host refused";
// Only setup makes the window "main": one made later would pass the own-page gate without the
// sign-out watchers that belong to it.
inline constexpr char kOpenMainRefused[] = "vesko_open_window: label main refused";
inline constexpr char kAppNoPanel[] = "vesko_open_app_window: no panel address";
inline constexpr char kAppBadAddress[] = "bad address";
inline constexpr char kAppForeignHost[] = "foreign host refused";
inline constexpr char kDefaultWindowLabel[] = "vesko-game";
inline constexpr std::size_t kMaxLabelLength = 48;

// A size in logical pixels, clamped but never rounded.
struct SizeBounds {
  double default_width, default_height;
  double min_width, min_height;
  double max_width, max_height;
};
inline constexpr SizeBounds kWindowCtlBounds{1280, 800, 320, 240, 7680, 4320};
inline constexpr SizeBounds kOpenWindowBounds{1280, 800, 480, 360, 7680, 4320};

struct Size {
  double width, height;
};
// Each value, or its default, raised to the lower bound, then lowered to the upper one.
Size clamp_size(std::optional<double> width, std::optional<double> height, const SizeBounds& b);

// The label of a further window: the ASCII letters, digits, '_' and '-' of `requested` (or of
// "vesko-game" when none), in order, at most 48 of them; "vesko-game" when none is left.
std::string further_window_label(const std::optional<std::string>& requested);

// The title of a further window: the page's, even an empty one, or the maker's name in Persian.
std::string open_window_title(const std::optional<std::string>& title);

// A failed window build as its display text; a built window passes through.
std::expected<void, std::string> open_window_error_to_string(
    const std::expected<wv::WindowHandle, std::string>& built);

// vesko_window_ctl {op, width?, height?}: async; every window operation runs on the main thread.
wv::CommandResult window_ctl(wv::Application& app, const wv::Invoke& call);
// vesko_open_window {url, width?, height?, label?, title?}: async.
wv::CommandResult open_window(wv::Application& app, const wv::Invoke& call);
// vesko_open_app_window {url}: main thread; starts the shell's own executable at the address.
wv::CommandResult open_app_window(wv::Application& app, const wv::Invoke& call);

}  // namespace vesko::shell
