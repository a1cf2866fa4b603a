#include "webview/application.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/glib_ptr.h"
#include "webview/main_thread.h"
#include "webview/page_api.h"
#include "webview/window_state.h"

namespace wv {
using namespace vesko;

struct Application::Gtk {
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<GdkPixbuf> icon;
};

namespace {

constexpr char kListen[] = "plugin:event|listen";
constexpr char kUnlisten[] = "plugin:event|unlisten";

std::string data_folder(const char* base, const std::string& identifier) {
  GCharPtr path(g_build_filename(base, identifier.c_str(), nullptr));
  return path.get();
}

// JSON text for a page. A string that is not valid UTF-8 gets U+FFFD in place of its bad bytes
// instead of making the serialiser throw.
std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Serialises an answer for the page script: "1" + JSON value, or "0" + error text. The engine
// takes only valid UTF-8 without NUL, and an error text may quote bytes from the disk, so
// those become U+FFFD as they do in values; otherwise the page would see no text at all.
std::string encode_reply(const CommandResult& result) {
  if (result) return "1" + json_text(*result);
  const std::string& error = result.error();
  GCharPtr valid(g_utf8_make_valid(error.data(), static_cast<gssize>(error.size())));
  return "0" + std::string(valid.get());
}

// Holds a pending WebKit reply. Created and released on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  GObjectPtr<JSCContext> context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() { webkit_script_message_reply_unref(reply); }
  // For messages that did not come through the page API: the raw promise rejects.
  void refuse(const std::string& text) {
    webkit_script_message_reply_return_error_message(reply, text.c_str());
  }
  void send(const CommandResult& result) {
    std::string text = encode_reply(result);
    GObjectPtr<JSCValue> value(jsc_value_new_string(context.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }
};

// A string element of the message, exactly: one holding a NUL or bytes that are not UTF-8 is
// refused rather than cut short, so a name matches only when every byte matches.
std::optional<std::string> string_at(JSCValue* array, guint index) {
  GObjectPtr<JSCValue> v(jsc_value_object_get_property_at_index(array, index));
  if (!v || !jsc_value_is_string(v.get())) return std::nullopt;
  GBytesPtr bytes(jsc_value_to_string_as_bytes(v.get()));
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  std::string text(data ? data : "", size);
  if (text.find('\0') != std::string::npos ||
      !g_utf8_validate_len(text.data(), text.size(), nullptr)) {
    return std::nullopt;
  }
  return text;
}

// Constant-time comparison: the key must not leak through timing.
bool same_key(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// Glue between WebKit's signals and the application; every function runs on the main thread.
struct IpcBridge {
  struct Target {
    Application* app;
    std::string label;
  };

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* target = static_cast<Target*>(data);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    target->app->handle_message(target->label, message, std::move(pending));
    return TRUE;
  }

  static void free_target(gpointer data, GClosure*) { delete static_cast<Target*>(data); }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* target = static_cast<Target*>(data);
    WindowState* w = target->app->find_window(target->label);
    if (!w) return;
    if (event == WEBKIT_LOAD_STARTED) w->provisional = true;
    if (event == WEBKIT_LOAD_FINISHED) w->provisional = false;
    if (event != WEBKIT_LOAD_COMMITTED) return;
    w->provisional = false;
    const gchar* uri = webkit_web_view_get_uri(view);
    w->committed.reset();
    if (uri) {
      if (auto parsed = parse_url(uri)) w->committed = std::move(*parsed);
    }
    w->listeners.clear();  // the new document has no listeners yet
  }

  // Same-document navigations (history API, fragments) change the address without a new
  // commit. They can't change the origin, so an address of another origin, or any address
  // while a load is provisional, belongs to a load in progress and is not taken.
  static void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* target = static_cast<Target*>(data);
    WindowState* w = target->app->find_window(target->label);
    const gchar* uri = webkit_web_view_get_uri(view);
    if (!w || w->provisional || !w->committed || !uri) return;
    auto parsed = parse_url(uri);
    if (parsed && parsed->origin() == w->committed->origin() && parsed->origin() != "null") {
      w->committed = std::move(*parsed);
    }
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
    notify(data, WindowEvent::Destroyed);
    target->app->window_destroyed(target->label);
  }
  static void notify(gpointer data, WindowEvent event) {
    auto* target = static_cast<Target*>(data);
    WindowState* w = target->app->find_window(target->label);
    if (!w) return;
    auto listeners = w->event_listeners;  // a listener may register another
    for (auto& l : listeners) l(event);
  }

  static void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<Application*>(data);
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    std::optional<std::string> body;
    if (path && app->config_.asset_lookup) body = app->config_.asset_lookup(path);
    if (!body) {
      GErrorPtr err(
          g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path ? path : ""));
      webkit_uri_scheme_request_finish_error(request, err.get());
      return;
    }
    auto* copy = new std::string(std::move(*body));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        copy->data(), copy->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, copy));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    const char* mime = "text/html";
    std::string_view p(path);
    if (p.ends_with(".js"))
      mime = "text/javascript";
    else if (p.ends_with(".css"))
      mime = "text/css";
    else if (p.ends_with(".png"))
      mime = "image/png";
    else if (p.ends_with(".svg"))
      mime = "image/svg+xml";
    webkit_uri_scheme_request_finish(request, stream.get(),
                                     static_cast<gint64>(g_bytes_get_size(bytes.get())), mime);
  }
};

PageOrigin WindowState::origin() const {
  PageOrigin o;
  if (committed && committed->scheme == kAssetScheme) {
    o.local = true;
  } else {
    o.url = committed;
  }
  return o;
}

Application::Application(AppConfig config, InvokeHandler handler, SetupHook setup)
    : config_(std::move(config)),
      handler_(std::move(handler)),
      setup_(std::move(setup)),
      ipc_key_(random_ipc_key()),
      page_api_script_(page_api_script(ipc_key_)),
      gtk_(std::make_unique<Gtk>()) {}

Application::~Application() = default;

WindowState* Application::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::expected<bool, std::string> Application::has_window(const std::string& label) {
  return run_on_main([this, label] { return find_window(label) != nullptr; });
}

std::expected<int, std::string> Application::run() {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("failed to initialize gtk");
  mark_main_thread();
  runtime_ = std::make_unique<Runtime>();

  std::string data_dir = data_folder(g_get_user_data_dir(), config_.identifier);
  std::string cache_dir = data_folder(g_get_user_cache_dir(), config_.identifier);
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  gtk_->context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  GCharPtr cookies(g_build_filename(data_dir.c_str(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data.get()), cookies.get(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(gtk_->context.get(), scheme.c_str(),
                                         IpcBridge::serve_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(gtk_->context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Local: a remote page can neither load nor navigate to the pages that hold local rights.
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());

  const WindowIcon& icon = config_.icon;
  if (icon.width > 0 && icon.rgba.size() == static_cast<size_t>(icon.width * icon.height * 4)) {
    gtk_->icon.reset(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                              icon.width, icon.height, icon.width * 4, nullptr,
                                              nullptr));
    gtk_window_set_default_icon(gtk_->icon.get());
  }

  post_to_main([this] {
    auto result = setup_(*this);
    if (!result) {
      std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                   result.error().c_str());
      std::abort();
    }
  });
  gtk_main();
  mark_loop_stopped();
  return exit_code_;
}

bool Application::request_exit(int code) {
  return post_to_main([this, code] {
    exit_code_ = code;
    gtk_main_quit();
  });
}

void Application::window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  windows_.erase(it);
  if (windows_.empty()) gtk_main_quit();  // the last window has closed
}

std::expected<WindowHandle, std::string> Application::create_window(WindowBuilder b) {
  if (!is_main_thread()) {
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
  if (auto* url = std::get_if<Url>(&b.first_page)) {
    first_uri = url->href();
  } else {
    const auto& path = std::get<LocalPage>(b.first_page).path;
    first_uri = std::string(kAssetOrigin) + (path.starts_with('/') ? "" : "/") + path;
  }

  auto state = std::make_unique<WindowState>();
  state->label = b.label;
  state->min_size = b.min_size;

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  for (const std::string* source : {&page_api_script_, &b.init_script}) {
    if (source->empty()) continue;
    WebKitUserScript* script =
        webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(),
                                                                         kIpcHandlerName, nullptr);
  std::string detailed = std::string("script-message-with-reply-received::") + kIpcHandlerName;
  auto connect = [&](gpointer instance, const char* signal, GCallback cb) {
    g_signal_connect_data(instance, signal, cb, new IpcBridge::Target{this, b.label},
                          IpcBridge::free_target, GConnectFlags(0));
  };
  connect(content.get(), detailed.c_str(), G_CALLBACK(IpcBridge::on_message));

  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", gtk_->context.get(),
                                   "user-content-manager", content.get(), nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), b.title.c_str());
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

  connect(view, "load-changed", G_CALLBACK(IpcBridge::on_load_changed));
  connect(view, "notify::uri", G_CALLBACK(IpcBridge::on_uri_changed));
  connect(window, "focus-in-event", G_CALLBACK(IpcBridge::on_focus_in));
  connect(window, "focus-out-event", G_CALLBACK(IpcBridge::on_focus_out));
  connect(window, "destroy", G_CALLBACK(IpcBridge::on_destroy));

  state->window = window;
  state->view = view;
  windows_.emplace(b.label, std::move(state));

  webkit_web_view_load_uri(view, first_uri.c_str());
  if (b.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (b.visible)
    gtk_widget_show_all(window);
  else
    gtk_widget_show(GTK_WIDGET(view));
  return WindowHandle(*this, b.label);
}

void Application::emit(std::string event, Json payload) {
  post_to_main([this, event = std::move(event), payload = std::move(payload)] {
    std::string script =
        event_delivery_script(ipc_key_, json_text(Json(event)), json_text(payload));
    for (auto& [label, w] : windows_) {
      auto it = w->listeners.find(event);
      if (it == w->listeners.end() || it->second.empty()) continue;
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
  });
}

void Application::handle_message(const std::string& label, JSCValue* message,
                                 std::shared_ptr<void> pending_any) {
  auto pending = std::static_pointer_cast<PendingReply>(pending_any);
  WindowState* w = find_window(label);
  if (!w) {
    pending->send(std::unexpected("the calling window is gone"));
    return;
  }
  std::optional<std::string> key, command;
  if (jsc_value_is_array(message)) {
    key = string_at(message, 0);
    command = string_at(message, 1);
  }
  if (!command) {
    pending->refuse("invalid IPC message");
    return;
  }
  // Without the key the call did not come through the top frame's page API.
  if (!key || !same_key(*key, ipc_key_)) {
    pending->refuse("Command " + *command + " not allowed by ACL");
    return;
  }
  if (auto allowed = config_.permissions.check(*command, label, w->origin()); !allowed) {
    pending->send(std::unexpected(allowed.error()));
    return;
  }

  Invoke call{*command, nullptr, false, CallingWebview{label, true},
              Resolver(*command, [pending = std::move(pending)](CommandResult result) mutable {
                // The reply and its JavaScript context belong to the main thread: answers from
                // workers travel there, and the last reference is dropped there. When the loop
                // is gone the reply is left unreleased rather than freed on a worker.
                if (is_main_thread()) {
                  pending->send(result);
                  pending.reset();
                  return;
                }
                auto* held = new std::shared_ptr<PendingReply>(std::move(pending));
                post_to_main([held, result = std::move(result)] {
                  std::unique_ptr<std::shared_ptr<PendingReply>> owned(held);
                  (*owned)->send(result);
                });
              })};
  // The page API sends arguments as JSON text and raw bytes as an array of byte values.
  GObjectPtr<JSCValue> args(jsc_value_object_get_property_at_index(message, 2));
  if (args && jsc_value_is_array(args.get())) {
    call.bytes_payload = true;
  } else if (args && jsc_value_is_string(args.get())) {
    GCharPtr json(jsc_value_to_string(args.get()));
    call.args = Json::parse(json.get(), nullptr, false);
    if (call.args.is_discarded()) {
      call.resolver.resolve(std::unexpected("invalid args: not representable as JSON"));
      return;
    }
  } else if (args && !jsc_value_is_null(args.get()) && !jsc_value_is_undefined(args.get())) {
    call.resolver.resolve(std::unexpected("invalid IPC message"));
    return;
  }

  if (*command == kListen || *command == kUnlisten) {
    ArgReader reader(call);
    auto event = reader.string("event");
    if (!event) return call.resolver.resolve(std::unexpected(event.error()));
    auto id = reader.opt_u64(*command == kListen ? "handler" : "eventId");
    if (!id) return call.resolver.resolve(std::unexpected(id.error()));
    if (!*id) return call.resolver.resolve(std::unexpected("invalid args: missing listener id"));
    if (*command == kListen) {
      w->listeners[*event].insert(**id);
    } else {
      w->listeners[*event].erase(**id);
    }
    return call.resolver.resolve(Json(**id));
  }

  if (!handler_(call)) {
    call.resolver.resolve(std::unexpected("Command " + *command + " not found"));
  }
}

}  // namespace wv
