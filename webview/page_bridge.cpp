#include "webview/page_bridge.h"

#include <webkit2/webkit2.h>

#include <charconv>
#include <cstring>
#include <optional>

#include "common/glib_ptr.h"
#include "common/unicode_text.h"
#include "url/host.h"
#include "webview/application.h"
#include "webview/args_json.h"
#include "webview/events.h"
#include "webview/main_thread.h"
#include "webview/page_api.h"
#include "webview/string_stream.h"
#include "webview/uploads.h"
#include "webview/window_state.h"

namespace wv {
namespace {

using vesko::GBytesPtr;
using vesko::GCharPtr;
using vesko::GObjectPtr;

// Serialises an answer for the page script: "1" + JSON value, or "0" + error text. The engine
// takes only valid UTF-8 without NUL, and an error text may quote bytes from the disk, so
// those become U+FFFD as they do in values; otherwise the page would see no text at all.
std::string encode_reply(const CommandResult& result) {
  if (result) return "1" + page_json(*result);
  return "0" + vesko::replace_invalid_utf8(result.error());
}

// The engine's pending reply to one message, with the JavaScript context it answers in. Both
// belong to the main thread: it is created, answered and released there. Move-only, so one
// message gets one answer.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  PageReply(PageReply&& other) noexcept
      : reply_(std::exchange(other.reply_, nullptr)), context_(std::move(other.context_)) {}
  PageReply& operator=(PageReply&&) = delete;
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  ~PageReply() {
    if (reply_) webkit_script_message_reply_unref(reply_);
  }

  // For messages that did not come through the page API: the raw promise rejects.
  void refuse(const std::string& text) {
    webkit_script_message_reply_return_error_message(reply_, text.c_str());
  }
  void send(const CommandResult& result) {
    std::string text = encode_reply(result);
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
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
  if (text.find('\0') != std::string::npos || !vesko::valid_utf8(text)) {
    return std::nullopt;
  }
  return text;
}

// The resolver of one call: it answers on the main thread, whichever thread resolves it. When the
// loop is gone the reply is left unreleased rather than freed on a worker.
Resolver resolver_for(const std::string& command, PageReply reply) {
  return Resolver(command, [reply = std::move(reply)](CommandResult result) mutable {
    if (is_main_thread()) {
      reply.send(result);
      return;
    }
    auto* held = new PageReply(std::move(reply));
    post_to_main([held, result = std::move(result)] {
      std::unique_ptr<PageReply> owned(held);
      owned->send(result);
    });
  });
}

// The arguments a message names by upload id ([key, command, null, id]), taken from the store;
// none when the message carries its arguments itself.
std::optional<std::expected<Json, std::string>> take_upload(JSCValue* message, UploadStore& uploads,
                                                            const std::string& label) {
  GObjectPtr<JSCValue> upload(jsc_value_object_get_property_at_index(message, 3));
  if (!upload || !jsc_value_is_string(upload.get())) return std::nullopt;
  GCharPtr id(jsc_value_to_string(upload.get()));
  if (std::optional<Json> args = uploads.take(label, id.get())) return std::move(*args);
  return std::unexpected("invalid IPC message: upload " + std::string(id.get()) + " not found");
}

// The page API sends arguments as JSON text, as an upload (taken before), or raw bytes as an
// array of byte values.
std::expected<void, std::string> read_args(JSCValue* message,
                                           std::optional<std::expected<Json, std::string>> upload,
                                           Invoke& call) {
  GObjectPtr<JSCValue> args(jsc_value_object_get_property_at_index(message, 2));
  if (upload) {
    if (!*upload) return std::unexpected(upload->error());
    call.args = std::move(**upload);
  } else if (args && jsc_value_is_array(args.get())) {
    call.bytes_payload = true;
    return {};
  } else if (args && jsc_value_is_string(args.get())) {
    GCharPtr json(jsc_value_to_string(args.get()));
    call.args = parse_args_json(json.get());
  } else if (args && !jsc_value_is_null(args.get()) && !jsc_value_is_undefined(args.get())) {
    return std::unexpected("invalid IPC message");
  } else {
    return {};
  }
  if (call.args.is_discarded()) return std::unexpected("invalid args: not representable as JSON");
  return {};
}

// Answers an upload request with a plain-text body that the sending page may read.
void answer_upload(WebKitURISchemeRequest* request, std::string text) {
  gint64 size = static_cast<gint64>(text.size());
  GObjectPtr<GInputStream> stream = string_stream(std::move(text));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), "text/plain; charset=utf-8");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const char* origin = nullptr;
  if (SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request)) {
    origin = soup_message_headers_get_one(asked, "Origin");
  }
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin ? origin : "*");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// What an upload's address says: "?key=K&size=N".
struct UploadQuery {
  std::string_view key;
  std::size_t size = 0;  // a hint for reading the body in one go
};

UploadQuery upload_query(const gchar* uri) {
  UploadQuery q;
  const char* start = uri ? std::strchr(uri, '?') : nullptr;
  if (!start) return q;
  for (std::string_view part : whatwg::split(start + 1, '&')) {
    if (part.starts_with("key=")) q.key = part.substr(4);
    // A size that is no number, or too large to be kept, is no hint.
    if (part.starts_with("size="))
      std::from_chars(part.data() + 5, part.data() + part.size(), q.size);
  }
  return q;
}

// Makes `text` `size` bytes long without filling the new bytes: they are read into next.
void grow(std::string& text, std::size_t size) {
  text.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
}

// Reads an upload's body, the argument text, which must fit in the store. The text keeps room
// for the parser's padding.
std::expected<std::string, std::string> read_upload(GInputStream* body, std::size_t hint,
                                                    const UploadStore& uploads) {
  if (!body) return std::unexpected("upload without a body");
  // Read straight into the text: with a right hint, one read and no copy.
  std::string text;
  std::size_t size = 0;
  grow(text, (hint > 0 && uploads.has_room(hint) ? hint : 1 << 20) + kArgsJsonPadding);
  for (;;) {
    // Once the text is full, a small read tells the end from more to come.
    char spill[1 << 16];
    std::size_t room = text.size() - kArgsJsonPadding - size;
    char* into = room > 0 ? text.data() + size : spill;
    gssize got_now =
        g_input_stream_read(body, into, room > 0 ? room : sizeof spill, nullptr, nullptr);
    if (got_now < 0) return std::unexpected("upload could not be read");
    if (got_now == 0) break;
    if (into == spill) {
      grow(text, 2 * text.size() + static_cast<std::size_t>(got_now));
      std::memcpy(text.data() + size, spill, static_cast<std::size_t>(got_now));
    }
    size += static_cast<std::size_t>(got_now);
    if (!uploads.has_room(size)) return std::unexpected("too many uploads waiting for their call");
  }
  text.resize(size);
  return text;
}

}  // namespace

struct PageBridge {
  struct Target {
    Application* app;
    std::string label;
  };

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* target = static_cast<Target*>(data);
    handle(*target->app, target->label, message, PageReply(reply, jsc_value_get_context(message)));
    return TRUE;
  }

  static void free_target(gpointer data, GClosure*) { delete static_cast<Target*>(data); }

  // An upload is a POST of the argument text to the upload address with the upload key; the
  // answer is "1" and the upload's id, or "0" and why it was not kept.
  static void on_upload(WebKitURISchemeRequest* request, gpointer data) {
    auto& app = *static_cast<Application*>(data);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const WindowState* w = nullptr;
    for (const auto& [label, state] : app.windows_) {
      if (state->view == view) w = state.get();
    }
    const gchar* method = webkit_uri_scheme_request_get_http_method(request);
    UploadQuery query = upload_query(webkit_uri_scheme_request_get_uri(request));
    // The key comes before the body is touched: the engine's body stream can't read every
    // kind of body (a Blob's ends the process), and only the page API sends keyed ones.
    if (!w || !method || std::string_view(method) != "POST" ||
        !same_ipc_key(query.key, app.upload_key_)) {
      return answer_upload(request, "0upload refused");
    }
    GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
    auto text = read_upload(body.get(), query.size, app.uploads_);
    if (!text) return answer_upload(request, "0" + text.error());
    // Parsed on a worker; the page posts the call only once it has the answer, so the call
    // finds its arguments ready. The request is answered, and released, on the main thread.
    g_object_ref(request);
    app.runtime().spawn([&app, request, label = w->label, document = w->document,
                         text = std::move(*text)]() mutable {
      std::size_t size = text.size();
      Json args = parse_owned_args_json(std::move(text));
      post_to_main([&app, request, label, document, size, args = std::move(args)]() mutable {
        GObjectPtr<WebKitURISchemeRequest> owned(request);
        // The sending document may have gone meanwhile; its call will never come.
        const WindowState* now = app.find_window(label);
        if (!now || now->document != document) {
          return answer_upload(request, "0upload refused");
        }
        auto id = app.uploads_.put(label, std::move(args), size);
        answer_upload(request, id ? "1" + *id : "0" + id.error());
      });
    });
  }

  // A message is [key, command, args] or [key, command, null, upload id].
  static void handle(Application& app, const std::string& label, JSCValue* message,
                     PageReply reply) {
    WindowState* w = app.find_window(label);
    if (!w) return reply.send(std::unexpected("the calling window is gone"));
    std::optional<std::string> key, command;
    if (jsc_value_is_array(message)) {
      key = string_at(message, 0);
      command = string_at(message, 1);
    }
    if (!command) return reply.refuse("invalid IPC message");
    // Without the key the call did not come through the top frame's page API.
    if (!key || !same_ipc_key(*key, app.ipc_key_)) {
      return reply.refuse("Command " + *command + " not allowed by ACL");
    }
    // A keyed call takes its upload at once, so a refused one leaves none behind.
    auto upload = take_upload(message, app.uploads_, label);
    if (auto allowed = app.config_.permissions.check(*command, label, w->origin()); !allowed) {
      return reply.send(std::unexpected(allowed.error()));
    }

    Invoke call{*command, nullptr, false, CallingWebview{label, true},
                resolver_for(*command, std::move(reply))};
    if (auto args = read_args(message, std::move(upload), call); !args) {
      return call.resolver.resolve(std::unexpected(args.error()));
    }
    if (handle_event_command(call, w->listeners)) return;
    if (!app.handler_(call)) {
      call.resolver.resolve(std::unexpected("Command " + *command + " not found"));
    }
  }
};

void connect_page_bridge(Application& app, WebKitUserContentManager* content,
                         const std::string& label) {
  const std::string& name = app.config().page_api.handler;
  webkit_user_content_manager_register_script_message_handler_with_reply(content, name.c_str(),
                                                                         nullptr);
  std::string signal = "script-message-with-reply-received::" + name;
  g_signal_connect_data(content, signal.c_str(), G_CALLBACK(PageBridge::on_message),
                        new PageBridge::Target{&app, label}, PageBridge::free_target,
                        GConnectFlags(0));
}

void register_upload_scheme(Application& app, WebKitWebContext* context) {
  std::string scheme(kUploadScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), PageBridge::on_upload, &app,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure, so a page served over HTTPS may send to it; CORS-enabled, so its answer is readable.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace wv
