/*
 * Carries out the operations of a window handle. Each one takes the handle's label to the main
 * thread, looks the record up there and acts on it, so a handle that outlives its window gets an
 * error text instead of a stale pointer. Resizing and setting a minimum also note the size in the
 * record, which centring reads back. Clearing browsing data ends later than the call that starts
 * it, so its answer comes through a completion.
 */
#include "webview/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <future>
#include <memory>

#include "common/glib_ptr.h"
#include "webview/application.h"
#include "webview/main_thread.h"
#include "webview/window_state.h"

namespace wv {
namespace {

constexpr char kClearWouldBlock[] =
    "clearing browsing data cannot wait on the main thread: pass a completion";

std::string gone(const std::string& label) {
  return "window `" + label + "` not found";
}

// Runs `op` with the live window on the main thread; the window may be gone by then.
template <typename F>
auto with_window(Application& app, const std::string& label, F&& op)
    -> std::expected<typename std::invoke_result_t<F, WindowState&>::value_type, std::string> {
  using R = std::invoke_result_t<F, WindowState&>;
  // Two results are nested here: the outer one fails when the main thread could not run the
  // closure, the inner one is the operation's own. Both errors come out as the same text type.
  auto r = run_on_main([&app, label, op = std::forward<F>(op)]() mutable -> R {
    WindowState* w = app.find_window(label);
    if (!w) return std::unexpected(gone(label));
    return op(*w);
  });
  if (!r) return std::unexpected(r.error());
  return *r;
}

// For operations with nothing to report: success means the window was found and `op` ran, not that
// the window manager has already applied the request.
template <typename F>
WindowResult simple(Application& app, const std::string& label, F&& op) {
  return with_window(app, label,
                     [op = std::forward<F>(op)](WindowState& w) mutable -> WindowResult {
                       op(w);
                       return {};
                     });
}

// Centres the window on its monitor's work area, at the size last asked for.
void centre_now(WindowState& w) {
  GtkWindow* window = GTK_WINDOW(w.window);
  GdkWindow* shown = gtk_widget_get_window(w.window);
  if (!shown) {  // not realised yet: GTK centres it when it is first shown
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    return;
  }
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  // The window manager's frame is centred along with the window.
  GdkRectangle frame{};
  gdk_window_get_frame_extents(shown, &frame);
  // GTK's size leaves the frame out, so the difference is the frame's share: 800x600 inside
  // 810x640 gives 10 and 40. The clamp covers a frame that still has an older, smaller size.
  const int frame_width = std::max(0, frame.width - width);
  const int frame_height = std::max(0, frame.height - height);
  // A size that was asked for wins over GTK's reading, raised to the minimum: 300x200 with a
  // minimum of 400x300 is centred as 400x300.
  if (w.requested_size) {
    width = w.requested_size->width;
    height = w.requested_size->height;
    if (w.min_size) {
      width = std::max(width, w.min_size->width);
      height = std::max(height, w.min_size->height);
    }
  }
  GdkRectangle area{};
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_window_get_display(shown), shown),
                           &area);
  // Half the space left over goes before the window. On a 1920x1040 area at 0,0, an 800x600 window
  // with 10 and 40 of frame lands at 555,200.
  gtk_window_move(window, area.x + (area.width - width - frame_width) / 2,
                  area.y + (area.height - height - frame_height) / 2);
}

}  // namespace

WindowResult WindowHandle::show() const {
  return simple(*app_, label_, [](WindowState& w) { gtk_widget_show_all(w.window); });
}

WindowResult WindowHandle::hide() const {
  return simple(*app_, label_, [](WindowState& w) { gtk_widget_hide(w.window); });
}

WindowResult WindowHandle::focus() const {
  return simple(*app_, label_, [](WindowState& w) {
    gtk_window_present_with_time(GTK_WINDOW(w.window), GDK_CURRENT_TIME);
  });
}

WindowResult WindowHandle::close() const {
  // Asks as the title bar's button would, so a delete-event handler may still refuse; the record
  // goes when the destroy signal arrives.
  return simple(*app_, label_, [](WindowState& w) { gtk_window_close(GTK_WINDOW(w.window)); });
}

WindowResult WindowHandle::maximize() const {
  return simple(*app_, label_, [](WindowState& w) { gtk_window_maximize(GTK_WINDOW(w.window)); });
}

WindowResult WindowHandle::unmaximize() const {
  return simple(*app_, label_, [](WindowState& w) { gtk_window_unmaximize(GTK_WINDOW(w.window)); });
}

WindowResult WindowHandle::minimize() const {
  return simple(*app_, label_, [](WindowState& w) { gtk_window_iconify(GTK_WINDOW(w.window)); });
}

WindowResult WindowHandle::set_size(LogicalSize size) const {
  return simple(*app_, label_, [size](WindowState& w) {
    w.requested_size = size;
    gtk_window_resize(GTK_WINDOW(w.window), size.width, size.height);
  });
}

WindowResult WindowHandle::set_min_size(std::optional<LogicalSize> size) const {
  return simple(*app_, label_, [size](WindowState& w) {
    w.min_size = size;
    GdkGeometry hints{};
    if (size) {
      hints.min_width = size->width;
      hints.min_height = size->height;
    }
    // With no size the mask is empty, which lifts an earlier minimum; the zeros in `hints` then
    // don't count.
    gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints,
                                  size ? GDK_HINT_MIN_SIZE : GdkWindowHints(0));
  });
}

WindowResult WindowHandle::set_decorations(bool on) const {
  return simple(*app_, label_,
                [on](WindowState& w) { gtk_window_set_decorated(GTK_WINDOW(w.window), on); });
}

WindowResult WindowHandle::set_fullscreen(bool on) const {
  return simple(*app_, label_, [on](WindowState& w) {
    if (on)
      gtk_window_fullscreen(GTK_WINDOW(w.window));
    else
      gtk_window_unfullscreen(GTK_WINDOW(w.window));
  });
}

WindowResult WindowHandle::center() const {
  return simple(*app_, label_, [app = app_, label = label_](WindowState& w) {
    centre_now(w);
    // Under load the window manager may still be applying a resize, or the end of full screen,
    // and GTK's size of the window lag behind its frame: once that has settled, it is centred
    // again.
    struct Again {
      Application* app;
      std::string label;
    };
    // Runs once: G_SOURCE_REMOVE ends the source, and its destroy function then frees the Again.
    // The label travels rather than the record, because the window may be destroyed within the 300
    // ms; the lookup then finds nothing and the second pass is skipped.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 300,
        [](gpointer p) -> gboolean {
          auto* again = static_cast<Again*>(p);
          if (WindowState* later = again->app->find_window(again->label)) centre_now(*later);
          return G_SOURCE_REMOVE;
        },
        new Again{app, label}, [](gpointer p) { delete static_cast<Again*>(p); });
  });
}

std::expected<bool, std::string> WindowHandle::is_maximized() const {
  return with_window(*app_, label_, [](WindowState& w) -> std::expected<bool, std::string> {
    return gtk_window_is_maximized(GTK_WINDOW(w.window)) != FALSE;
  });
}

std::expected<std::optional<whatwg::Url>, std::string> WindowHandle::current_url() const {
  return with_window(*app_, label_,
                     [](WindowState& w) -> std::expected<std::optional<whatwg::Url>, std::string> {
                       // The caller gets a copy, so it never shares the record across threads. An
                       // empty value is a success too: no document has committed, or its address
                       // did not parse.
                       return w.committed;
                     });
}

WindowResult WindowHandle::navigate(const whatwg::Url& url) const {
  std::string href = url.href();
  return simple(*app_, label_,
                [href](WindowState& w) { webkit_web_view_load_uri(w.view, href.c_str()); });
}

namespace {

// Starts clearing every kind of data of the view's web context; `done` runs on the main thread
// with the outcome.
void start_clearing(WebKitWebView* view, std::function<void(WindowResult)> done) {
  WebKitWebsiteDataManager* data =
      webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view));
  // A time span of 0 covers data of any age. The completion is moved to the heap because this call
  // returns before WebKit answers.
  webkit_website_data_manager_clear(
      data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer user) {
        std::unique_ptr<std::function<void(WindowResult)>> done(
            static_cast<std::function<void(WindowResult)>*>(user));
        vesko::GErrorOut error;
        if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                     error.out())) {
          (*done)({});
          return;
        }
        (*done)(std::unexpected(error ? error.message() : "clearing browsing data failed"));
      },
      new std::function<void(WindowResult)>(std::move(done)));
}

}  // namespace

void WindowHandle::clear_all_browsing_data(std::function<void(WindowResult)> done) const {
  // Shared between two paths, of which one uses it: the closure moves it out when the window is
  // found, otherwise it is still whole for the error answer below.
  auto shared = std::make_shared<std::function<void(WindowResult)>>(std::move(done));
  auto started = with_window(*app_, label_, [shared](WindowState& w) -> WindowResult {
    start_clearing(w.view, std::move(*shared));
    return {};
  });
  if (started) return;
  // The window is gone (or the loop): answer on the main thread all the same, so that callers
  // see one behaviour. Without a loop there is nobody left to answer on it.
  std::string error = started.error();
  if (!post_to_main([shared, error] {
        if (*shared) (*shared)(std::unexpected(error));
      })) {
    if (*shared) (*shared)(std::unexpected(error));
  }
}

WindowResult WindowHandle::clear_all_browsing_data() const {
  if (is_main_thread()) return std::unexpected(kClearWouldBlock);
  auto outcome = std::make_shared<std::promise<WindowResult>>();
  auto future = outcome->get_future();
  // If the loop refuses the error post, the completion runs inside this call, and the future is
  // ready before it is waited on.
  clear_all_browsing_data([outcome](WindowResult r) { outcome->set_value(std::move(r)); });
  // A completion dropped unrun (loop torn down) breaks the promise instead of hanging.
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::unexpected(kLoopGone);
  }
}

WindowResult WindowHandle::with_webview(std::function<void(WebKitWebView*)> fn) const {
  return simple(*app_, label_, [fn = std::move(fn)](WindowState& w) { fn(w.view); });
}

WindowResult WindowHandle::on_window_event(std::function<void(WindowEvent)> listener) const {
  return simple(*app_, label_, [listener = std::move(listener)](WindowState& w) mutable {
    // Listeners stay for the life of the window's record. One added from within a listener first
    // hears the next event, since notify walks a copy.
    w.event_listeners.push_back(std::move(listener));
  });
}

}  // namespace wv
