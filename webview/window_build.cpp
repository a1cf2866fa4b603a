// Building a window from a WindowBuilder, and the engine signals that keep its record current.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/glib_ptr.h"
#include "webview/application.h"
#include "webview/main_thread.h"
#include "webview/page_bridge.h"
#include "webview/window_state.h"

namespace wv {

using vesko::GObjectPtr;

PageOrigin WindowState::origin() const {
  PageOrigin o;
  // With nothing committed, `url` is empty and `local` keeps its default. A page of the asset
  // scheme is marked by `local` alone, its address left out.
  if (committed && committed->scheme == kAssetScheme) {
    o.local = true;
  } else {
    o.url = committed;
  }
  return o;
}

// Glue between a window's engine signals and its record; every function runs on the main thread.
// Each looks the window up by label, so a signal that comes late finds nothing rather than a
// freed record.
struct WindowSignals {
  struct Target {
    Application* app;
    std::string label;
  };

  static void connect(Application& app, const std::string& label, gpointer instance,
                      const char* signal, GCallback callback) {
    // The closure owns the Target: GLib calls free_target once the handler is disconnected, at the
    // latest when `instance` is finalised, so each connection needs a Target of its own.
    g_signal_connect_data(instance, signal, callback, new Target{&app, label}, free_target,
                          GConnectFlags(0));
  }

  static void free_target(gpointer data, GClosure*) { delete static_cast<Target*>(data); }

  static WindowState* window_of(gpointer data) {
    auto* target = static_cast<Target*>(data);
    return target->app->find_window(target->label);
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    WindowState* w = window_of(data);
    if (!w) return;
    if (event == WEBKIT_LOAD_STARTED) w->provisional = true;
    // A load that fails before it commits still ends with FINISHED, so the flag is cleared here
    // too and the earlier committed address stays in force.
    if (event == WEBKIT_LOAD_FINISHED) w->provisional = false;
    if (event != WEBKIT_LOAD_COMMITTED) return;
    w->provisional = false;
    ++w->document;
    const gchar* uri = webkit_web_view_get_uri(view);
    // Cleared before parsing, so an address that is missing or won't parse leaves none, rather
    // than crediting the new document with the previous page's origin.
    w->committed.reset();
    if (uri) {
      if (auto parsed = whatwg::parse_url(uri)) w->committed = std::move(*parsed);
    }
    w->listeners.clear();  // the new document has no listeners yet, nor uploads
    static_cast<Target*>(data)->app->uploads_.drop(w->label);
  }

  // Same-document navigations (history API, fragments) change the address without a new
  // commit. They can't change the origin, so an address of another origin, or any address
  // while a load is provisional, belongs to a load in progress and is not taken.
  static void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    WindowState* w = window_of(data);
    const gchar* uri = webkit_web_view_get_uri(view);
    if (!w || w->provisional || !w->committed || !uri) return;
    auto parsed = whatwg::parse_url(uri);
    // Opaque origins all serialise to "null", so equal texts would prove nothing there. Going from
    // /a to /a#b on one host is taken; a change of host, scheme or port is not.
    if (parsed && parsed->origin() == w->committed->origin() && parsed->origin() != "null") {
      w->committed = std::move(*parsed);
    }
  }

  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer data) {
    WindowState* w = window_of(data);
    // FALSE leaves the request to WebKit's default handler; TRUE at the end says it has been
    // answered here.
    if (!w || !w->permission_policy) return FALSE;
    PermissionKind kind = PermissionKind::kOther;
    if (g_type_is_a(G_OBJECT_TYPE(request), webkit_geolocation_permission_request_get_type())) {
      kind = PermissionKind::kGeolocation;
    } else if (g_type_is_a(G_OBJECT_TYPE(request),
                           webkit_user_media_permission_request_get_type())) {
      kind = PermissionKind::kUserMedia;
    }
    const gchar* uri = webkit_web_view_get_uri(view);
    std::optional<std::string_view> current;
    // This points into WebKit's own string, so a policy that wants the address later has to copy
    // it.
    if (uri) current = uri;
    if (w->permission_policy(kind, current)) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    notify(data, WindowEvent::Focused);
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    notify(data, WindowEvent::Unfocused);
    return FALSE;
  }
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* target = static_cast<Target*>(data);
    // Listeners are told first: notify finds them through the record, which window_destroyed then
    // erases.
    notify(data, WindowEvent::Destroyed);
    target->app->window_destroyed(target->label);
  }
  static void notify(gpointer data, WindowEvent event) {
    WindowState* w = window_of(data);
    if (!w) return;
    auto listeners = w->event_listeners;  // a listener may register another
    for (auto& l : listeners) l(event);
  }
};

void Application::window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // Erasing frees the record, and `label` is used again after it, so callers must pass a string
  // that doesn't live in the record; on_destroy passes its Target's copy.
  windows_.erase(it);
  uploads_.drop(label);
  if (windows_.empty()) gtk_main_quit();  // the last window has closed
}

std::expected<WindowHandle, std::string> Application::create_window(WindowBuilder b) {
  if (!is_main_thread()) {
    // The builder moves to the main thread and this same function runs there, past this branch.
    // `r` wraps the inner result, so a stopped loop and a refused window both come back as an
    // error text.
    auto r =
        run_on_main([this, b = std::move(b)]() mutable { return create_window(std::move(b)); });
    if (!r) return std::unexpected(r.error());
    return *r;
  }
  if (b.label.empty()) return std::unexpected("a window label must not be empty");
  if (find_window(b.label)) {
    return std::unexpected("a webview with label `" + b.label + "` already exists");
  }
  std::string first_uri;
  if (auto* url = std::get_if<whatwg::Url>(&b.first_page)) {
    first_uri = url->href();
  } else {
    const auto& path = std::get<LocalPage>(b.first_page).path;
    // A slash is added when the path has none in front, so "index.html" and "/index.html" give the
    // same address.
    first_uri = std::string(kAssetOrigin) + (path.starts_with('/') ? "" : "/") + path;
  }

  auto state = std::make_unique<WindowState>();
  state->label = b.label;
  state->min_size = b.min_size;
  state->permission_policy = std::move(b.permission_policy);

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  for (const std::string* source : {&page_api_script_, &b.init_script}) {
    if (source->empty()) continue;
    WebKitUserScript* script =
        webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    // The manager keeps its own reference, so this one is dropped right after.
    webkit_user_script_unref(script);
  }
  connect_page_bridge(*this, content.get(), b.label);

  // Both properties can be set only at construction, so the scripts and the bridge are wired up
  // beforehand. The new view's floating reference is taken over by the window in
  // gtk_container_add.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                            "user-content-manager", content.get(), nullptr));
  if (b.media_streams) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), b.title.c_str());
  // Not noted as requested_size: until set_size is called, centring goes by the size GTK reports.
  gtk_window_set_default_size(GTK_WINDOW(window), b.inner_size.width, b.inner_size.height);
  if (b.min_size) {
    GdkGeometry hints{};
    hints.min_width = b.min_size->width;
    hints.min_height = b.min_size->height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(GTK_WINDOW(window), b.decorations);
  if (b.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  auto connect = [&](gpointer instance, const char* signal, GCallback callback) {
    WindowSignals::connect(*this, b.label, instance, signal, callback);
  };
  connect(view, "load-changed", G_CALLBACK(WindowSignals::on_load_changed));
  connect(view, "notify::uri", G_CALLBACK(WindowSignals::on_uri_changed));
  if (state->permission_policy) {
    connect(view, "permission-request", G_CALLBACK(WindowSignals::on_permission_request));
  }
  connect(window, "focus-in-event", G_CALLBACK(WindowSignals::on_focus_in));
  connect(window, "focus-out-event", G_CALLBACK(WindowSignals::on_focus_out));
  connect(window, "destroy", G_CALLBACK(WindowSignals::on_destroy));

  state->window = window;
  state->view = view;
  // The record goes in before the load starts, because the signal handlers find it by label and
  // would ignore events for a window not yet listed.
  windows_.emplace(b.label, std::move(state));

  webkit_web_view_load_uri(view, first_uri.c_str());
  // On a window not yet shown, GTK remembers this and applies it when the window appears.
  if (b.maximized) gtk_window_maximize(GTK_WINDOW(window));
  // A hidden window still gets its view marked visible, so that later only the toplevel has to be
  // shown.
  if (b.visible)
    gtk_widget_show_all(window);
  else
    gtk_widget_show(GTK_WIDGET(view));
  return WindowHandle(*this, b.label);
}

}  // namespace wv
