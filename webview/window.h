#pragma once
// Windows of the layer: built on the main thread, reached from any thread through a handle that
// holds only the label and looks the window up on the main thread for every operation.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "url/url.h"

typedef struct _WebKitWebView WebKitWebView;

namespace wv {

class Application;

struct LogicalSize {
  int width = 0;
  int height = 0;
};

// The first page of a window: a web address, or a path of the local asset scheme.
struct LocalPage {
  std::string path;  // e.g. "index.html"
};
using FirstPage = std::variant<whatwg::Url, LocalPage>;

// The kinds of permission request a page can make that the layer tells apart.
enum class PermissionKind { kGeolocation, kUserMedia, kOther };

// Decides a page's permission request on the main thread: true allows it, false denies it.
// `page_address` is the web view's current address, none when it has none.
using PermissionPolicy =
    std::function<bool(PermissionKind kind, std::optional<std::string_view> page_address)>;

struct WindowBuilder {
  std::string label;
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_size;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool centered = false;  // placed in the middle of its monitor when first shown
  FirstPage first_page = LocalPage{"index.html"};
  std::string init_script;     // runs at document start in the main frame, after the page API
  bool media_streams = false;  // WebRTC and media streams (camera, microphone) switched on
  PermissionPolicy permission_policy;  // none: the engine's default answers every request
};

enum class WindowEvent { Focused, Unfocused, Destroyed };

using WindowResult = std::expected<void, std::string>;

class WindowHandle {
 public:
  WindowHandle(Application& app, std::string label) : app_(&app), label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  Application& app() const { return *app_; }

  // Each operation may be called from any thread; it runs on the main thread and fails with a
  // text when the window is gone or the loop has stopped.
  WindowResult show() const;
  WindowResult hide() const;
  WindowResult focus() const;
  WindowResult close() const;
  WindowResult maximize() const;
  WindowResult unmaximize() const;
  WindowResult minimize() const;
  WindowResult set_size(LogicalSize size) const;
  WindowResult set_min_size(std::optional<LogicalSize> size) const;
  WindowResult set_decorations(bool on) const;
  WindowResult set_fullscreen(bool on) const;
  // Centres the window on its monitor's work area, at the size last asked of set_size.
  WindowResult center() const;
  std::expected<bool, std::string> is_maximized() const;
  // The last committed main-frame address (never a provisional one).
  std::expected<std::optional<whatwg::Url>, std::string> current_url() const;
  WindowResult navigate(const whatwg::Url& url) const;
  // Clears every kind of browsing data of the shared web context. Returns at once; `done` runs
  // later on the main thread with WebKit's answer, or with an error when the window is gone.
  // Any thread; the main loop is never turned inside the call.
  void clear_all_browsing_data(std::function<void(WindowResult)> done) const;
  // The same, waiting for the answer. Off the main thread only: there it fails at once, since
  // waiting would need the main loop turned inside the call.
  WindowResult clear_all_browsing_data() const;
  // Runs `fn` with the window's WebKit view on the main thread, for what the builder has no
  // option for.
  WindowResult with_webview(std::function<void(WebKitWebView*)> fn) const;
  // Registers a listener for the window's focus and destruction, called on the main thread.
  WindowResult on_window_event(std::function<void(WindowEvent)> listener) const;

 private:
  Application* app_;
  std::string label_;
};

}  // namespace wv
