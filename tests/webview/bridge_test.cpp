// The page bridge under a real WebKitGTK window: invoke and its replies, the permission check,
// sub-frames, the frozen globals, asynchronous answers, events and the committed origin.
//
// GTK starts once per process and Application::run owns the main thread, so the whole process
// is one application run: the setup hook starts a thread that runs the tests, which drive pages
// through WindowHandle (any thread) and read results back from page scripts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/glib_ptr.h"
#include "webview/application.h"
#include "webview/main_thread.h"
#include "webview/page_api.h"

namespace {

using namespace std::chrono_literals;
using wv::Json;
// Script results come back through the engine's value conversion, which doesn't keep key order,
// so they are compared as unordered JSON; key order is checked inside the page where it matters.
using Result = nlohmann::json;

constexpr auto kWait = 15s;

// ---------------------------------------------------------------------------------------------
// A loopback HTTP server: fixed pages (with extra response headers where given), and "/slow",
// which answers only once released.
class LoopbackServer {
 public:
  // Port 0 picks a free port. None when the port can't be had.
  static std::unique_ptr<LoopbackServer> open(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      if (fd >= 0) close(fd);
      return nullptr;
    }
    return std::unique_ptr<LoopbackServer>(new LoopbackServer(fd, ntohs(addr.sin_port)));
  }
  ~LoopbackServer() {
    release_slow();
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    accepter_.join();
    std::lock_guard lock(mutex_);
    for (auto& t : connections_) t.join();
  }

  // The origin as the URL parser serialises it: the default port is left out.
  std::string base() const {
    return port_ == 80 ? "http://127.0.0.1" : "http://127.0.0.1:" + std::to_string(port_);
  }
  // `headers` are extra response header lines, each ending in "\r\n".
  void page(std::string path, std::string html, std::string headers = "") {
    std::lock_guard lock(mutex_);
    pages_[std::move(path)] = Page{std::move(html), std::move(headers)};
  }
  // True once a request for "/slow" is waiting.
  bool wait_slow_requested() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kWait, [this] { return slow_waiting_; });
  }
  void release_slow() {
    std::lock_guard lock(mutex_);
    slow_released_ = true;
    cv_.notify_all();
  }

 private:
  LoopbackServer(int fd, std::uint16_t port) : fd_(fd), port_(port) {
    accepter_ = std::thread([this] { accept_loop(); });
  }
  void accept_loop() {
    for (;;) {
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      timeval timeout{5, 0};  // a connection that never sends its request can't hold the server
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, c] { serve(c); });
    }
  }
  void serve(int c) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    std::string path;
    if (auto sp = request.find(' '); sp != std::string::npos) {
      path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
    }
    std::string body, headers;
    bool found = false;
    {
      std::unique_lock lock(mutex_);
      if (path == "/slow") {
        slow_waiting_ = true;
        cv_.notify_all();
        cv_.wait_for(lock, 2 * kWait, [this] { return slow_released_; });
      }
      auto it = pages_.find(path);
      if (it != pages_.end()) {
        body = it->second.html;
        headers = it->second.headers;
        found = true;
      }
    }
    std::string reply = std::string("HTTP/1.1 ") + (found ? "200 OK" : "404 Not Found") +
                        "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store" +
                        "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n" + headers + "\r\n" + body;
    for (size_t off = 0; off < reply.size();) {
      ssize_t n = write(c, reply.data() + off, reply.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    close(c);
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread accepter_;
  std::mutex mutex_;  // guards pages_, connections_, slow_waiting_, slow_released_
  std::condition_variable cv_;
  struct Page {
    std::string html;
    std::string headers;
  };
  std::map<std::string, Page> pages_;
  std::vector<std::thread> connections_;
  bool slow_waiting_ = false;
  bool slow_released_ = false;
};

// ---------------------------------------------------------------------------------------------
// What the invoke handler saw, and what pages reported.
struct Seen {
  std::string label;
  std::string command;
  Json args;
  bool bytes_payload = false;
};

struct Log {
  std::mutex mutex;  // guards calls, reports, finished, recording
  std::condition_variable cv;
  std::vector<Seen> calls;
  std::vector<Seen> reports;                                 // "report" calls
  std::map<std::string, std::vector<std::string>> finished;  // label -> finished load URIs
  // label -> the length of every answer to an upload request, as the engine received it
  std::map<std::string, std::vector<std::int64_t>> upload_answers;
  bool recording = true;

  void add_call(Seen s) {
    std::lock_guard lock(mutex);
    if (!recording) return;
    if (s.command == "report") reports.push_back(s);
    calls.push_back(std::move(s));
    cv.notify_all();
  }
  // Off while memory is measured: the log itself would grow with every call.
  void record(bool on) {
    std::lock_guard lock(mutex);
    recording = on;
  }
  std::vector<Seen> calls_from(const std::string& label) {
    std::lock_guard lock(mutex);
    std::vector<Seen> out;
    for (const auto& s : calls) {
      if (s.label == label) out.push_back(s);
    }
    return out;
  }
  // Waits for a report of `label` whose args have "from" == `from`.
  std::optional<Json> wait_report(const std::string& label, const std::string& from) {
    std::unique_lock lock(mutex);
    std::optional<Json> found;
    cv.wait_for(lock, kWait, [&] {
      for (const auto& r : reports) {
        if (r.label == label && r.args.value("from", "") == from) {
          found = r.args;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // The answers to the first `n` upload requests of `label` (fewer when they don't come).
  std::vector<std::int64_t> wait_upload_answers(const std::string& label, size_t n) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, kWait, [&] { return upload_answers[label].size() >= n; });
    return upload_answers[label];
  }
  size_t count_reports(const std::string& label, const std::string& from) {
    std::lock_guard lock(mutex);
    return std::ranges::count_if(reports, [&](const Seen& r) {
      return r.label == label && r.args.value("from", "") == from;
    });
  }
};

wv::Application* g_app = nullptr;
Log* g_record = nullptr;
LoopbackServer* g_http = nullptr;    // on a free port
LoopbackServer* g_http80 = nullptr;  // on the default port, when the test may bind it

// Every command the test application knows. The permission table below decides who reaches it.
bool handle(wv::Invoke& call) {
  g_record->add_call({call.webview.label, call.command, call.args, call.bytes_payload});
  const std::string& cmd = call.command;
  if (cmd == "echo" || cmd == "report") {
    call.resolver.resolve(call.args.is_object() ? call.args.value("value", Json()) : Json());
  } else if (cmd == "bad_text") {
    // Texts that quote bytes from outside (a file name, say) need not be UTF-8.
    static constexpr char kBad[] = "bad \xff\xfe name\0end";
    std::string text(kBad, sizeof kBad - 1);
    if (call.args.value("error", false)) {
      call.resolver.resolve(std::unexpected(text));
    } else {
      call.resolver.resolve(Json(text));
    }
  } else if (cmd == "fail") {
    call.resolver.resolve(std::unexpected(
        call.args.is_object() ? call.args.value("text", std::string()) : std::string()));
  } else if (cmd == "async_echo") {
    auto resolver = std::make_shared<wv::Resolver>(std::move(call.resolver));
    Json value = call.args.is_object() ? call.args.value("value", Json()) : Json();
    g_app->runtime().spawn([resolver, value] {
      resolver->resolve(Json{{"value", value}, {"on_main", wv::is_main_thread()}});
    });
  } else if (cmd == "blocking_echo") {
    // Answers from the blocking pool after a pause that differs from call to call, so that
    // answers come back in another order than the calls went out.
    auto resolver = std::make_shared<wv::Resolver>(std::move(call.resolver));
    Json value = call.args.is_object() ? call.args.value("value", Json()) : Json();
    g_app->runtime().spawn_blocking([resolver, value] {
      if (value.is_number_unsigned())
        std::this_thread::sleep_for(std::chrono::milliseconds(value.get<std::uint64_t>() % 7));
      resolver->resolve(Json{{"value", value}, {"on_main", wv::is_main_thread()}});
    });
  } else if (cmd == "measure") {
    // The nesting depth (through first elements) and the string length of args.value, found
    // without copying or serialising it.
    const Json* v =
        call.args.is_object() && call.args.contains("value") ? &call.args["value"] : nullptr;
    std::size_t depth = 0;
    while (v && v->is_array()) {
      ++depth;
      v = v->empty() ? nullptr : &v->front();
    }
    call.resolver.resolve(
        Json{{"depth", depth},
             {"length", v && v->is_string() ? v->get_ref<const std::string&>().size() : 0}});
  } else if (cmd == "drop_main") {
    wv::Resolver gone = std::move(call.resolver);
  } else if (cmd == "drop_worker") {
    auto resolver = std::make_shared<wv::Resolver>(std::move(call.resolver));
    g_app->runtime().spawn([resolver]() mutable { resolver.reset(); });
  } else if (cmd == "untouched") {
    // Returns handled without answering: the call itself is dropped after this.
  } else if (cmd == "read_args") {
    wv::ArgReader reader(call);
    auto name = reader.string("name");
    auto total = name ? reader.opt_u64("total") : std::unexpected(name.error());
    if (!total) {
      call.resolver.resolve(std::unexpected(total.error()));
    } else {
      call.resolver.resolve(
          Json{{"name", *name}, {"total", total->has_value() ? Json(**total) : Json()}});
    }
  } else {
    return false;  // includes "no_such": allowed by the table, unknown to the handler
  }
  return true;
}

const char* const kCommands[] = {"echo",
                                 "report",
                                 "fail",
                                 "async_echo",
                                 "drop_main",
                                 "untouched",
                                 "drop_worker",
                                 "read_args",
                                 "no_such",
                                 "bad_text",
                                 "blocking_echo",
                                 "measure",
                                 "plugin:event|listen",
                                 "plugin:event|unlisten"};

// Windows "w-*" may call every command from local pages and from "http://127.0.0.1", whose
// pattern names no port: only port 80 matches, so g_http's pages are refused by their port.
wv::PermissionTable test_permissions() {
  wv::PermissionTable table;
  auto glob = *wv::LabelGlob::compile("w-*");
  for (const char* cmd : kCommands) {
    wv::AllowedEntry local;
    local.origin.local = true;
    local.windows = {glob};
    wv::AllowedEntry loopback;
    loopback.origin.remote = *wv::RemotePattern::compile("http://127.0.0.1");
    loopback.windows = {glob};
    table.allowed[cmd] = {local, loopback};
  }
  return table;
}

std::string escape_uri(const std::string& text) {
  vesko::GCharPtr e(g_uri_escape_string(text.c_str(), nullptr, FALSE));
  return e.get();
}

// A sub-frame that tries every way it has to reach the command channel, and tells its parent.
std::string frame_script(const std::string& name) {
  return R"(<script>(async () => {
  const out = { api: typeof window.__VESKO_IPC__, internals: typeof window.__VESKO_IPC_INTERNALS__ };
  try { out.topApi = typeof top.__VESKO_IPC__; } catch (e) { out.topApi = 'blocked'; }
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veskoIpc;
  out.channel = !!h;
  out.replies = [];
  if (h) {
    const guess = '0123456789abcdef0123456789abcdef', args = '{"value":"stolen"}';
    const tries = [[guess, 'echo', args], ['', 'echo', args], [null, 'echo', args],
                   [guess, 'echo', { value: 'stolen' }], ['echo', args]];
    for (const m of tries) {
      try { out.replies.push(String(await h.postMessage(m))); }
      catch (e) { out.replies.push('threw:' + e); }
    }
  }
  parent.postMessage(JSON.stringify({ frame: ')" +
         name + R"(', out: out }), '*');
})();</script>)";
}

std::optional<std::string> asset(std::string_view path) {
  if (path == "/blank.html" || path == "/index.html") {
    return "<!doctype html><meta charset=utf-8><title>t</title><body>page</body>";
  }
  if (path == "/csp.html") {
    return "<!doctype html><meta charset=utf-8><meta http-equiv=\"Content-Security-Policy\" "
           "content=\"connect-src 'none'\"><title>csp</title>";
  }
  if (path == "/upload-frame.html") {
    return "<!doctype html><meta charset=utf-8><script>window.frameResults = [];"
           "addEventListener('message', e => frameResults.push(JSON.parse(e.data)));</script>"
           "<iframe src=\"" +
           g_http->base() + "/upload-frame.html\"></iframe>";
  }
  if (path == "/frames.html") {
    return "<!doctype html><meta charset=utf-8><script>window.frameResults = [];"
           "addEventListener('message', e => frameResults.push(JSON.parse(e.data)));</script>"
           "<iframe src=\"data:text/html," +
           escape_uri(frame_script("data")) + "\"></iframe><iframe src=\"" + g_http->base() +
           "/frame.html\"></iframe>";
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Driving pages from the test thread.

using EvalResult = std::expected<Result, std::string>;

void eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<std::promise<EvalResult>>> done(
      static_cast<std::shared_ptr<std::promise<EvalResult>>*>(data));
  vesko::GErrorOut err;
  vesko::GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, err.out()));
  if (!value)
    return (*done)->set_value(std::unexpected(std::string("script failed: ") + err.message()));
  if (jsc_value_is_undefined(value.get())) return (*done)->set_value(Result());
  vesko::GCharPtr json(jsc_value_to_json(value.get(), 0));
  if (!json) return (*done)->set_value(std::unexpected("result is not JSON"));
  (*done)->set_value(Result::parse(json.get()));
}

// Runs `body` as an async function in the main frame of window `label`; answers its result.
EvalResult eval(const std::string& label, const std::string& body,
                std::chrono::seconds wait = kWait) {
  auto done = std::make_shared<std::promise<EvalResult>>();
  auto future = done->get_future();
  auto sent = g_app->window(label).with_webview([body, done](WebKitWebView* view) {
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr, eval_done,
        new std::shared_ptr<std::promise<EvalResult>>(done));
  });
  if (!sent) return std::unexpected(sent.error());
  if (future.wait_for(wait) != std::future_status::ready) return std::unexpected("timed out");
  return future.get();
}

// A page-side helper that turns a call into {ok: value} or {err: text, type: typeof text}.
constexpr char kCall[] =
    "const call = (c, a) => window.__VESKO_IPC__.invoke(c, a).then("
    "v => ({ ok: v }), e => ({ err: e, type: typeof e }));\n";

Result ok(Result v) {
  return Result{{"ok", std::move(v)}};
}
Result err(const std::string& text) {
  return Result{{"err", text}, {"type", "string"}};
}

struct LoadWatch {
  std::string label;
};

// Opens a window and waits until its first page has finished loading. The load watcher is
// connected in the same main-loop turn that starts the load, so no finish can slip past it.
class Window {
 public:
  Window(std::string label, wv::FirstPage page) : label_(std::move(label)) {
    std::string expect =
        std::holds_alternative<whatwg::Url>(page)
            ? std::get<whatwg::Url>(page).href()
            : std::string(wv::kAssetOrigin) + "/" + std::get<wv::LocalPage>(page).path;
    auto made = wv::run_on_main([&] {
      wv::WindowBuilder b;
      b.label = label_;
      b.title = label_;
      b.inner_size = {480, 360};
      b.first_page = page;
      auto h = g_app->create_window(std::move(b));
      if (!h) return std::string(h.error());
      watch(label_);
      return std::string();
    });
    EXPECT_TRUE(made.has_value() && made->empty()) << (made ? *made : made.error());
    EXPECT_TRUE(wait_finished(label_, expect)) << label_ << " never loaded " << expect;
  }
  ~Window() { (void)g_app->window(label_).close(); }
  const std::string& label() const { return label_; }

  static void watch(const std::string& label) {
    (void)g_app->window(label).with_webview([label](WebKitWebView* view) {
      g_signal_connect_data(
          view, "load-changed",
          G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
            if (event != WEBKIT_LOAD_FINISHED) return;
            std::lock_guard lock(g_record->mutex);
            g_record->finished[static_cast<LoadWatch*>(data)->label].push_back(
                webkit_web_view_get_uri(v));
            g_record->cv.notify_all();
          }),
          new LoadWatch{label}, [](gpointer p, GClosure*) { delete static_cast<LoadWatch*>(p); },
          GConnectFlags(0));
      g_signal_connect_data(
          view, "resource-load-started", G_CALLBACK(upload_started), new LoadWatch{label},
          [](gpointer p, GClosure*) { delete static_cast<LoadWatch*>(p); }, GConnectFlags(0));
    });
  }
  // The page can't read what its page API's uploads were answered, but the engine reports each
  // request to the upload address with the length of its answer: "1" and a short id when the
  // upload was kept, "0" and a reason text when not. Cancelled requests never finish.
  static void upload_started(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request,
                             gpointer data) {
    std::string_view uri = webkit_uri_request_get_uri(request);
    if (uri.substr(0, uri.find('?')) != wv::kUploadUrl) return;
    g_signal_connect_data(
        resource, "finished", G_CALLBACK(+[](WebKitWebResource* r, gpointer label) {
          WebKitURIResponse* response = webkit_web_resource_get_response(r);
          std::lock_guard lock(g_record->mutex);
          g_record->upload_answers[static_cast<LoadWatch*>(label)->label].push_back(
              response ? static_cast<std::int64_t>(webkit_uri_response_get_content_length(response))
                       : -1);
          g_record->cv.notify_all();
        }),
        new LoadWatch{static_cast<LoadWatch*>(data)->label},
        [](gpointer p, GClosure*) { delete static_cast<LoadWatch*>(p); }, GConnectFlags(0));
  }
  static bool wait_finished(const std::string& label, const std::string& uri) {
    std::unique_lock lock(g_record->mutex);
    return g_record->cv.wait_for(lock, kWait, [&] {
      auto& list = g_record->finished[label];
      return std::ranges::find(list, uri) != list.end();
    });
  }

 private:
  std::string label_;
};

whatwg::Url url(const std::string& text) {
  return *whatwg::parse_url(text);
}

// ---------------------------------------------------------------------------------------------

TEST(Bridge, InvokeResolvesWithTheHandlersValue) {
  Window w("w-values", wv::LocalPage{"index.html"});
  const struct {
    const char* name;
    const char* value;  // JSON
  } rows[] = {
      {"null", "null"},
      {"true", "true"},
      {"false", "false"},
      {"zero", "0"},
      {"negative integer", "-7"},
      {"fraction", "1.5"},
      {"large unsigned", "9007199254740991"},
      {"empty string", "\"\""},
      {"string with quotes and non-ASCII", R"("a \"q\" \\ سلام ✓ \u2028")"},
      {"empty object", "{}"},
      {"nested object", R"({"a":1,"b":[true,null,"x"],"c":{"d":-2.25}})"},
      {"array", R"([1,"2",null,[]])"},
  };
  for (const auto& row : rows) {
    Result value = Result::parse(row.value);
    auto got = eval(w.label(), std::string(kCall) +
                                   "return await call('echo', {value: " + value.dump() + "});");
    ASSERT_TRUE(got.has_value()) << row.name << ": " << got.error();
    EXPECT_EQ(*got, ok(value)) << row.name;
  }
  // Keys keep the page's order on the way to the handler and back.
  auto order = eval(w.label(), R"(
    const v = await window.__VESKO_IPC__.invoke('echo', { value: { z: 1, a: 2, m: { y: 0, b: 0 } } });
    return Object.keys(v).join() + ';' + Object.keys(v.m).join();)");
  ASSERT_TRUE(order.has_value()) << order.error();
  EXPECT_EQ(*order, "z,a,m;y,b");
  EXPECT_EQ(g_record->calls_from(w.label()).back().args.dump(),
            R"({"value":{"z":1,"a":2,"m":{"y":0,"b":0}}})");
}

TEST(Bridge, InvokeRejectsWithTheErrorTextItself) {
  Window w("w-errors", wv::LocalPage{"index.html"});
  const struct {
    const char* name;
    const char* text;
  } rows[] = {
      {"plain text", "boom"},
      {"empty text still rejects", ""},
      {"text that looks like a success reply", "1{\"ok\":true}"},
      {"quotes, newlines and non-ASCII", "bad \"x\"\nline two: «خطا»"},
  };
  for (const auto& row : rows) {
    auto got = eval(w.label(), std::string(kCall) + "return await call('fail', {text: " +
                                   Json(row.text).dump() + "});");
    ASSERT_TRUE(got.has_value()) << row.name << ": " << got.error();
    EXPECT_EQ(*got, err(row.text)) << row.name;
  }
}

TEST(Bridge, TextsThatAreNotUtf8ArriveWithReplacementCharacters) {
  Window w("w-bytes", wv::LocalPage{"index.html"});
  auto value = eval(w.label(), std::string(kCall) + "return await call('bad_text', {});");
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(*value, ok("bad \uFFFD\uFFFD name" + std::string(1, '\0') + "end"));
  auto error =
      eval(w.label(), std::string(kCall) + "return await call('bad_text', {error: true});");
  ASSERT_TRUE(error.has_value()) << error.error();
  EXPECT_TRUE(error->value("err", "").starts_with("bad \uFFFD\uFFFD name")) << error->dump();
  EXPECT_TRUE(error->value("err", "").ends_with("end")) << error->dump();
}

TEST(Bridge, RefusedCallsNeverReachTheHandler) {
  g_http->page("/remote.html", "<!doctype html><title>remote</title>");
  Window local("w-local", wv::LocalPage{"index.html"});
  Window game("vesko-game", wv::LocalPage{"index.html"});
  Window remote("w-remote", url(g_http->base() + "/remote.html"));
  Window data("w-data", url("data:text/html,<title>data</title>"));

  const struct {
    const char* name;
    const std::string& label;
    const char* command;
    Result expected;
    bool reaches_handler;
  } rows[] = {
      {"allowed name the handler doesn't know", local.label(), "no_such",
       err("Command no_such not found"), true},
      {"name the table doesn't list", local.label(), "not_listed",
       err("Command not_listed not allowed by ACL"), false},
      {"name differing only in case", local.label(), "ECHO", err("Command ECHO not allowed by ACL"),
       false},
      {"window label the table refuses", game.label(), "echo",
       err("Command echo not allowed by ACL"), false},
      {"loopback origin on a port the pattern doesn't name", remote.label(), "echo",
       err("Command echo not allowed by ACL"), false},
      {"opaque data: origin", data.label(), "echo", err("Command echo not allowed by ACL"), false},
  };
  for (const auto& row : rows) {
    size_t before = g_record->calls_from(row.label).size();
    auto got = eval(row.label, std::string(kCall) + "return await call(" +
                                   Json(row.command).dump() + ", {value: 1});");
    ASSERT_TRUE(got.has_value()) << row.name << ": " << got.error();
    EXPECT_EQ(*got, row.expected) << row.name;
    EXPECT_EQ(g_record->calls_from(row.label).size() - before, row.reaches_handler ? 1u : 0u)
        << row.name;
  }

  // Names that text conversion could cut short to an allowed one are refused whole.
  const struct {
    const char* name;
    const char* command_js;
    Result expected;
  } hostile[] = {
      {"a NUL after an allowed name", "'echo\\u0000junk'", err("invalid IPC message")},
      {"a lone surrogate after an allowed name", "'echo\\ud800'", err("invalid command name")},
  };
  for (const auto& row : hostile) {
    size_t before = g_record->calls_from(local.label()).size();
    auto got = eval(local.label(),
                    std::string(kCall) + "return await call(" + row.command_js + ", {value: 1});");
    ASSERT_TRUE(got.has_value()) << row.name << ": " << got.error();
    EXPECT_EQ(*got, row.expected) << row.name;
    EXPECT_EQ(g_record->calls_from(local.label()).size(), before) << row.name;
  }
}

TEST(Bridge, AllowedRemoteOriginReachesTheHandler) {
  if (!g_http80)
    GTEST_SKIP() << "loopback port 80 not available (run through in_display.sh as root)";
  g_http80->page("/remote.html", "<!doctype html><title>remote</title>");
  Window w("w-remote80", url(g_http80->base() + "/remote.html"));
  auto got = eval(w.label(), std::string(kCall) + "return await call('echo', {value: 'remote'});");
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, ok("remote"));
  auto current = g_app->window(w.label()).current_url();
  ASSERT_TRUE(current.has_value() && current->has_value());
  EXPECT_EQ((*current)->href(), "http://127.0.0.1/remote.html");
}

TEST(Bridge, CrossOriginSubFramesCannotCall) {
  g_http->page("/frame.html", frame_script("http"));
  Window w("w-frames", wv::LocalPage{"frames.html"});
  auto got = eval(w.label(), R"(
    for (let i = 0; i < 300 && window.frameResults.length < 2; ++i)
      await new Promise(r => setTimeout(r, 20));
    return window.frameResults;)");
  ASSERT_TRUE(got.has_value()) << got.error();
  ASSERT_EQ(got->size(), 2u) << got->dump();
  for (const Result& frame : *got) {
    SCOPED_TRACE(frame.dump());
    const Result& out = frame["out"];
    EXPECT_EQ(out["api"], "undefined");
    EXPECT_EQ(out["internals"], "undefined");
    EXPECT_EQ(out["topApi"], "blocked");
    // The engine exposes the channel to sub-frames; every attempt on it must come back refused.
    if (out["channel"] == true) {
      EXPECT_EQ(out["replies"].size(), 5u);
    }
    for (const Result& reply : out["replies"]) {
      // A raw reply is "1" + JSON for success; every one of these must be a refusal.
      EXPECT_TRUE(reply.get<std::string>().starts_with("0") ||
                  reply.get<std::string>().starts_with("threw:"));
    }
  }
  for (const Seen& s : g_record->calls_from(w.label())) {
    EXPECT_EQ(s.args.dump().find("stolen"), std::string::npos)
        << "a sub-frame's call reached the handler: " << s.args.dump();
  }
  // The top frame keeps its own rights.
  auto top = eval(w.label(), std::string(kCall) + "return await call('echo', {value: 'top'});");
  ASSERT_TRUE(top.has_value()) << top.error();
  EXPECT_EQ(*top, ok("top"));
}

TEST(Bridge, GlobalsCannotBeReplacedAndHooksNeverSeeTheKey) {
  Window w("w-frozen", wv::LocalPage{"index.html"});
  auto got = eval(w.label(), std::string(kCall) + R"(
    const api = window.__VESKO_IPC__, internals = window.__VESKO_IPC_INTERNALS__;
    const invoke = api.invoke, listen = api.listen, deliver = internals.deliver;
    const attempt = f => { try { f(); } catch (e) {} };
    attempt(() => { window.__VESKO_IPC__ = { invoke: () => Promise.resolve('fake') }; });
    attempt(() => { window.__VESKO_IPC_INTERNALS__ = {}; });
    attempt(() => Object.defineProperty(window, '__VESKO_IPC__', { value: {} }));
    attempt(() => Object.defineProperty(window, '__VESKO_IPC_INTERNALS__', { get: () => ({}) }));
    attempt(() => { delete window.__VESKO_IPC__; });
    attempt(() => { api.invoke = () => Promise.resolve('fake'); });
    attempt(() => Object.defineProperty(api, 'invoke', { value: () => 0 }));
    attempt(() => { internals.invoke = () => 0; internals.deliver = () => 0; });
    attempt(() => { api.extra = 1; });
    attempt(() => Object.setPrototypeOf(api, { invoke: () => 0 }));
    const unchanged = window.__VESKO_IPC__ === api && window.__VESKO_IPC_INTERNALS__ === internals &&
      api.invoke === invoke && api.listen === listen && internals.deliver === deliver &&
      internals.invoke === invoke && !('extra' in api) && Object.isFrozen(api) &&
      Object.isFrozen(internals);
    const d = Object.getOwnPropertyDescriptor(window, '__VESKO_IPC__');
    // Hooks a page may install after load; the bridge captured what it needs before.
    const seen = [];
    const channel = window.webkit.messageHandlers.veskoIpc;
    const post = channel.postMessage;
    JSON.parse = (...a) => { seen.push(['parse', a]); return 'hooked'; };
    JSON.stringify = (...a) => { seen.push(['stringify', a]); return '{}'; };
    Array.from = (...a) => { seen.push(['from', a]); return []; };
    channel.postMessage = (...a) => { seen.push(['post', a]); return post.apply(channel, a); };
    String.prototype.slice = function (...a) { seen.push(['slice', String(this)]); return 'hooked'; };
    Function.prototype.bind = function () { seen.push(['bind']); return this; };
    Object.defineProperty(Array.prototype, '0',
      { set(v) { seen.push(['index', v]); }, get() { return undefined; }, configurable: true });
    const value = await call('echo', { value: { a: [1, 'x'], b: 'y' } });
    const internal = await internals.invoke('echo', { value: 'internal' });
    const failed = await call('fail', { text: 'still a text' });
    delete Array.prototype[0];
    return { unchanged, writable: d.writable, configurable: d.configurable, value, internal,
             failed, seen: seen.length };)");
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, (Result{{"unchanged", true},
                          {"writable", false},
                          {"configurable", false},
                          {"value", ok({{"a", {1, "x"}}, {"b", "y"}})},
                          {"internal", "internal"},
                          {"failed", err("still a text")},
                          {"seen", 0}}));
}

TEST(Bridge, AsyncAnswersAndDroppedResolvers) {
  Window w("w-async", wv::LocalPage{"index.html"});
  auto got =
      eval(w.label(), std::string(kCall) + "return await call('async_echo', {value: [1, 2]});");
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, ok({{"value", {1, 2}}, {"on_main", false}}));

  const struct {
    const char* name;
    const char* command;
  } rows[] = {
      {"resolver dropped inside the handler", "drop_main"},
      {"resolver dropped on a worker thread", "drop_worker"},
      {"handler returns handled without touching the resolver", "untouched"},
  };
  for (const auto& row : rows) {
    auto r = eval(w.label(), std::string(kCall) + "return await call('" + row.command + "', {});");
    ASSERT_TRUE(r.has_value()) << row.name << ": " << r.error();
    EXPECT_TRUE(r->contains("err")) << row.name << ": " << r->dump();
    EXPECT_EQ(r->value("type", ""), "string") << row.name;
    EXPECT_NE(r->value("err", "").find(row.command), std::string::npos) << row.name << r->dump();
  }
}

TEST(Bridge, EventsReachListenersUntilUnlisten) {
  Window a("w-ev-a", wv::LocalPage{"index.html"});
  Window b("w-ev-b", wv::LocalPage{"index.html"});
  Window refused("other-window", wv::LocalPage{"index.html"});
  const std::string listen = R"(
    window.got = [];
    window.stop = await window.__VESKO_IPC__.listen('tick', e => {
      got.push(e); window.__VESKO_IPC__.invoke('report', { from: 'tick', e }); });
    await window.__VESKO_IPC__.listen('done', e =>
      window.__VESKO_IPC__.invoke('report', { from: 'done', e }));
    return typeof window.stop;)";
  for (const Window* w : {&a, &b}) {
    auto r = eval(w->label(), listen);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, "function");
  }
  auto r = eval(refused.label(), R"(
    window.got = [];
    return await window.__VESKO_IPC__.listen('tick', e => got.push(e)).then(
      () => 'listening', e => e);)");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, "Command plugin:event|listen not allowed by ACL");

  g_app->emit("tick", Json{{"n", 1}, {"s", "é"}});
  for (const Window* w : {&a, &b}) {
    auto e = g_record->wait_report(w->label(), "tick");
    ASSERT_TRUE(e.has_value()) << w->label() << " got no event";
    EXPECT_EQ((*e)["e"]["event"], "tick");
    EXPECT_EQ((*e)["e"]["payload"].dump(), R"({"n":1,"s":"é"})");
  }

  // Once a stops listening, only b hears the next tick; "done" comes after it in each page.
  ASSERT_TRUE(eval(a.label(), "window.stop(); return 0;").has_value());
  g_app->emit("tick", Json{{"n", 2}});
  g_app->emit("done", nullptr);
  for (const Window* w : {&a, &b}) ASSERT_TRUE(g_record->wait_report(w->label(), "done"));
  EXPECT_EQ(g_record->count_reports(a.label(), "tick"), 1u);
  EXPECT_EQ(g_record->count_reports(b.label(), "tick"), 2u);
  auto none = eval(refused.label(), "return window.got.length;");
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_EQ(*none, 0);
}

TEST(Bridge, CallsDuringANavigationUseTheCommittedOrigin) {
  g_http->page("/slow", "<!doctype html><title>slow</title>");
  Window w("w-nav", wv::LocalPage{"index.html"});
  auto handle = g_app->window(w.label());
  ASSERT_TRUE(handle.navigate(url(g_http->base() + "/slow")).has_value());
  ASSERT_TRUE(g_http->wait_slow_requested());

  // The engine's address is now the provisional one; the layer must keep the committed page.
  auto provisional = wv::run_on_main([&] {
    std::string uri;
    (void)handle.with_webview([&](WebKitWebView* v) { uri = webkit_web_view_get_uri(v); });
    return uri;
  });
  EXPECT_EQ(provisional.value_or(""), g_http->base() + "/slow");
  auto current = handle.current_url();
  ASSERT_TRUE(current.has_value() && current->has_value());
  EXPECT_EQ((*current)->href(), "app://localhost/index.html");
  auto during =
      eval(w.label(), std::string(kCall) + "return await call('echo', {value: 'old page'});");
  ASSERT_TRUE(during.has_value()) << during.error();
  EXPECT_EQ(*during, ok("old page"));

  g_http->release_slow();
  ASSERT_TRUE(Window::wait_finished(w.label(), g_http->base() + "/slow"));
  current = handle.current_url();
  ASSERT_TRUE(current.has_value() && current->has_value());
  EXPECT_EQ((*current)->href(), g_http->base() + "/slow");
  auto after = eval(w.label(), std::string(kCall) + "return await call('echo', {value: 1});");
  ASSERT_TRUE(after.has_value()) << after.error();
  EXPECT_EQ(*after, err("Command echo not allowed by ACL"));
}

TEST(Bridge, ClearingBrowsingDataFromAWorkerAndFromTheMainThread) {
  g_http->page("/store.html", "<!doctype html><title>store</title>");
  const std::string page = g_http->base() + "/store.html";
  Window w("w-clear", url(page));
  auto stored = eval(w.label(), "document.cookie = 'k=v; max-age=600'; return document.cookie;");
  ASSERT_TRUE(stored.has_value()) << stored.error();
  ASSERT_EQ(*stored, "k=v");

  // From this (worker) thread the waiting form waits for WebKit's answer while the loop runs on.
  auto cleared = g_app->window(w.label()).clear_all_browsing_data();
  ASSERT_TRUE(cleared.has_value()) << cleared.error();
  Window again("w-clear-again", url(page));
  auto after = eval(again.label(), "return document.cookie;");
  ASSERT_TRUE(after.has_value()) << after.error();
  EXPECT_EQ(*after, "") << "the cookie outlived the clearing";

  // On the main thread the waiting form refuses rather than turn the loop inside the call; the
  // completion form answers later, from the loop itself, on the main thread.
  auto on_main =
      wv::run_on_main([&] { return g_app->window(w.label()).clear_all_browsing_data(); });
  ASSERT_TRUE(on_main.has_value()) << on_main.error();
  ASSERT_FALSE(on_main->has_value());
  EXPECT_NE(on_main->error().find("pass a completion"), std::string::npos) << on_main->error();

  struct Answer {
    wv::WindowResult result;
    bool on_main_thread;
  };
  // (window label, whether the clearing succeeds, the error text)
  const struct {
    const char* label;
    bool ok;
    const char* error;
  } rows[] = {
      {"w-clear", true, ""},
      {"w-never-opened", false, "window `w-never-opened` not found"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.ok) {
      auto again_stored = eval(w.label(), "document.cookie = 'k2=v'; return document.cookie;");
      ASSERT_TRUE(again_stored.has_value()) << again_stored.error();
      ASSERT_EQ(*again_stored, "k2=v");
    }
    auto answer = std::make_shared<std::promise<Answer>>();
    auto answered = answer->get_future();
    auto ran_inside = wv::run_on_main([&] {
      auto inside = std::make_shared<bool>(true);
      g_app->window(row.label).clear_all_browsing_data([answer, inside](wv::WindowResult r) {
        answer->set_value({std::move(r), wv::is_main_thread() && !*inside});
      });
      // Still inside the call's caller: the completion must not have run yet.
      bool early = answered.wait_for(0s) == std::future_status::ready;
      *inside = false;
      return early;
    });
    ASSERT_TRUE(ran_inside.has_value()) << ran_inside.error();
    EXPECT_FALSE(*ran_inside) << "the completion ran inside the call";
    ASSERT_EQ(answered.wait_for(kWait), std::future_status::ready);
    Answer got = answered.get();
    EXPECT_TRUE(got.on_main_thread) << "the completion ran off the main thread or nested";
    EXPECT_EQ(got.result.has_value(), row.ok);
    if (!row.ok) {
      EXPECT_EQ(got.result.error(), row.error);
      continue;
    }
    auto cookies = eval(again.label(), "return document.cookie;");
    ASSERT_TRUE(cookies.has_value()) << cookies.error();
    EXPECT_EQ(*cookies, "") << "the cookie outlived the clearing";
  }

  // The waiting form from a worker: a window gone answers an error.
  auto gone = g_app->window("w-never-opened").clear_all_browsing_data();
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "window `w-never-opened` not found");
}

TEST(Bridge, WindowOperationsOnAClosedWindowAnswerAnError) {
  std::string label;
  {
    Window w("w-closed", wv::LocalPage{"index.html"});
    label = w.label();
    auto handle = g_app->window(label);
    ASSERT_TRUE(handle.set_size({500, 400}).has_value());
    ASSERT_TRUE(handle.center().has_value());
    ASSERT_TRUE(handle.close().has_value());
    // The close travels through GTK's event queue; the window is gone once GTK destroyed it.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (g_app->has_window(label).value_or(true) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(g_app->has_window(label).value_or(true));
  }
  auto handle = g_app->window(label);
  const std::string gone = "window `w-closed` not found";
  const wv::WindowResult results[] = {
      handle.show(),
      handle.focus(),
      handle.close(),
      handle.maximize(),
      handle.unmaximize(),
      handle.set_size({640, 480}),
      handle.center(),
      handle.set_decorations(false),
      handle.set_fullscreen(true),
  };
  for (const auto& r : results) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), gone);
  }
}

TEST(Bridge, ArgReaderTexts) {
  Window w("w-args", wv::LocalPage{"index.html"});
  const std::string pre = "invalid args `";
  const struct {
    const char* name;
    const char* args;  // page-side expression
    Result expected;
  } rows[] = {
      {"all present", "{name: 'n', total: 5}", ok({{"name", "n"}, {"total", 5}})},
      {"optional left out", "{name: 'n'}", ok({{"name", "n"}, {"total", nullptr}})},
      {"optional as null", "{name: 'n', total: null}", ok({{"name", "n"}, {"total", nullptr}})},
      {"missing required key", "{total: 5}",
       err(pre + "name` for command `read_args`: command read_args missing required key name")},
      {"no arguments at all", "undefined",
       err(pre + "name` for command `read_args`: command read_args missing required key name")},
      {"wrong type", "{name: 5}",
       err(pre + "name` for command `read_args`: invalid type: integer `5`, expected a string")},
      {"total -1", "{name: 'n', total: -1}",
       err(pre + "total` for command `read_args`: invalid type: integer `-1`, expected u64")},
      {"total 1.5", "{name: 'n', total: 1.5}",
       err(pre +
           "total` for command `read_args`: invalid type: floating point `1.5`, expected u64")},
      {"total as a string", "{name: 'n', total: '5'}",
       err(pre + "total` for command `read_args`: invalid type: string \"5\", expected u64")},
      {"bytes payload (Uint8Array)", "new Uint8Array([1, 2, 3])",
       err(pre + "name` for command `read_args`: command read_args expected a value for key name "
                 "but the IPC call used a bytes payload")},
      {"bytes payload (ArrayBuffer)", "new ArrayBuffer(4)",
       err(pre + "name` for command `read_args`: command read_args expected a value for key name "
                 "but the IPC call used a bytes payload")},
  };
  for (const auto& row : rows) {
    size_t before = g_record->calls_from(w.label()).size();
    auto got =
        eval(w.label(), std::string(kCall) + "return await call('read_args', " + row.args + ");");
    ASSERT_TRUE(got.has_value()) << row.name << ": " << got.error();
    EXPECT_EQ(*got, row.expected) << row.name;
    auto calls = g_record->calls_from(w.label());
    ASSERT_EQ(calls.size(), before + 1) << row.name;
    EXPECT_EQ(calls.back().bytes_payload, std::string_view(row.name).starts_with("bytes"))
        << row.name;
  }
  // Arguments JSON can't hold are refused in the page with a text; nothing reaches the handler.
  size_t before = g_record->calls_from(w.label()).size();
  auto cyclic =
      eval(w.label(), std::string(kCall) +
                          "const o = {name: 'n'}; o.self = o; return await call('read_args', o);");
  ASSERT_TRUE(cyclic.has_value()) << cyclic.error();
  EXPECT_EQ(cyclic->value("type", ""), "string") << cyclic->dump();
  EXPECT_FALSE(cyclic->value("err", "").empty()) << cyclic->dump();
  EXPECT_EQ(g_record->calls_from(w.label()).size(), before);
}

// ---------------------------------------------------------------------------------------------
// Large argument texts, which the page API sends ahead of their calls.

// An upload answer of this length kept the upload: "1" and its id, a short number here.
bool kept(std::int64_t answer_length) {
  return answer_length >= 2 && answer_length <= 10;
}

// The page API's upload address, as page script.
const std::string kUploadJs = Json(wv::kUploadUrl).dump();

// Holds the async runtime's workers, so that what the layer queues behind them (an upload's
// parse) waits. release() then waits until all of that has run and what it posted to the main
// thread has run too.
class HeldWorkers {
 public:
  HeldWorkers() : gate_(occupy()) {}
  ~HeldWorkers() { release(); }
  void release() {
    if (!gate_) return;
    open(*gate_);
    gate_.reset();
    // The pool takes tasks in order: once every worker runs one of these, all before are done.
    open(*occupy());
    (void)wv::run_on_main([] {});
  }

 private:
  static constexpr int kWorkers = 4;  // the runtime's worker count
  struct Gate {
    std::mutex mutex;  // guards running, opened
    std::condition_variable cv;
    int running = 0;
    bool opened = false;
  };
  static std::shared_ptr<Gate> occupy() {
    auto gate = std::make_shared<Gate>();
    for (int i = 0; i < kWorkers; ++i) {
      g_app->runtime().spawn([gate] {
        std::unique_lock lock(gate->mutex);
        ++gate->running;
        gate->cv.notify_all();
        gate->cv.wait(lock, [&] { return gate->opened; });
      });
    }
    std::unique_lock lock(gate->mutex);
    EXPECT_TRUE(gate->cv.wait_for(lock, kWait, [&] { return gate->running == kWorkers; }))
        << "the runtime's workers were not all free";
    return gate;
  }
  static void open(Gate& gate) {
    std::lock_guard lock(gate.mutex);
    gate.opened = true;
    gate.cv.notify_all();
  }
  std::shared_ptr<Gate> gate_;
};

void close_and_wait(const std::string& label) {
  (void)g_app->window(label).close();
  for (int tries = 0; tries < 1500 && g_app->has_window(label).value_or(false); ++tries)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(g_app->has_window(label).value_or(true)) << label << " never closed";
}

// Makes one large call in `label`'s page and answers whether the store kept its upload.
std::optional<bool> large_call_kept(const std::string& label) {
  const size_t before = g_record->wait_upload_answers(label, 0).size();
  auto got =
      eval(label, std::string(kCall) + "return await call('measure', {value: 'k'.repeat(70000)});");
  EXPECT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got.value_or(Result()), ok({{"depth", 0}, {"length", 70000}}));
  auto answers = g_record->wait_upload_answers(label, before + 1);
  if (answers.size() != before + 1) return std::nullopt;
  return kept(answers.back());
}

std::vector<Json> arrived_values(const std::string& label, size_t from) {
  std::vector<Json> values;
  auto calls = g_record->calls_from(label);
  for (size_t i = from; i < calls.size(); ++i)
    values.push_back(calls[i].args.value("value", Json()));
  return values;
}

TEST(BridgeUploads, LargeArgumentTextsGoAheadAndReachTheHandlerWhole) {
  Window w("w-upload", wv::LocalPage{"index.html"});
  // The argument text of {value: s} is s's JSON text and 12 characters more.
  const std::size_t edge = wv::kUploadThreshold - 12;
  const struct {
    const char* name;
    const char* unit_js;  // repeated `count` times as args.value
    std::string unit;     // the same, as the handler must see it
    std::size_t count;
    bool uploaded;
  } rows[] = {
      {"one character under the threshold", "'x'", "x", edge - 1, false},
      {"the threshold itself", "'x'", "x", edge, true},
      {"3 MB of ASCII", "'x'", "x", 3'000'000, true},
      {"quotes, escapes, non-ASCII and astral characters",
       R"js('"\\\n\u00e9\u2713\u{1F600}\u2028\u0000')js",
       std::string("\"\\\n\u00e9\u2713\U0001F600\u2028\0", 16), 200'000, true},
  };
  size_t uploads = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t before = g_record->calls_from(w.label()).size();
    auto got = eval(w.label(), std::string(kCall) + "const v = " + row.unit_js + ".repeat(" +
                                   std::to_string(row.count) +
                                   "); const r = await call('echo', {value: v});"
                                   "return r.ok === v ? 'same' : r;");
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, "same");
    auto calls = g_record->calls_from(w.label());
    ASSERT_EQ(calls.size(), before + 1);
    std::string expected;
    for (std::size_t i = 0; i < row.count; ++i) expected += row.unit;
    EXPECT_TRUE((calls.back().args == Json{{"value", expected}})) << "the handler saw other args";
    uploads += row.uploaded;
    auto answers = g_record->wait_upload_answers(w.label(), uploads);
    ASSERT_EQ(answers.size(), uploads);
    if (row.uploaded) {
      EXPECT_TRUE(kept(answers.back())) << answers.back();
    }
  }

  const struct {
    const char* name;
    const char* args;  // page-side expression
    Result expected;
    bool uploaded;
    bool reaches_handler;
  } others[] = {
      // A bytes payload is no text: it goes with the call.
      {"100 kB of raw bytes", "new Uint8Array(100000)", ok({{"depth", 0}, {"length", 0}}), false,
       true},
      {"a lone surrogate in a large text", "{ value: 'x'.repeat(100000) + '\\ud800' }",
       err("invalid args: not representable as JSON"), true, false},
  };
  for (const auto& row : others) {
    SCOPED_TRACE(row.name);
    const size_t before = g_record->calls_from(w.label()).size();
    auto got =
        eval(w.label(), std::string(kCall) + "return await call('measure', " + row.args + ");");
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, row.expected);
    EXPECT_EQ(g_record->calls_from(w.label()).size(), before + row.reaches_handler);
    uploads += row.uploaded;
    EXPECT_EQ(g_record->wait_upload_answers(w.label(), uploads).size(), uploads);
  }

  // Each call takes its upload, so more calls than the store has room for are each kept.
  const size_t n = wv::UploadStore::kMaxPending + 8;
  auto many = eval(w.label(), std::string(kCall) + "let same = 0; for (let i = 0; i < " +
                                  std::to_string(n) + R"(; ++i) {
      const r = await call('measure', { value: String(i).repeat(70000) });
      if (r.ok && r.ok.length === String(i).length * 70000) ++same;
    }
    return same;)");
  ASSERT_TRUE(many.has_value()) << many.error();
  EXPECT_EQ(*many, n);
  auto answers = g_record->wait_upload_answers(w.label(), uploads + n);
  ASSERT_EQ(answers.size(), uploads + n);
  EXPECT_EQ(std::ranges::count_if(answers, kept), static_cast<std::ptrdiff_t>(answers.size()));
}

// The page fires small and large calls without waiting; a later, smaller upload is parsed
// sooner than an earlier one, and small calls need no upload at all.
constexpr char kMixedCalls[] = R"(
    const answers = sizes.map((n, i) =>
      call('echo', n ? { value: i, pad: 'p'.repeat(n) } : { value: i }));
    return (await Promise.all(answers)).map(a => a.ok);)";

TEST(BridgeUploads, CallsArriveInTheOrderTheyWereMade) {
  Window w("w-upload-order", wv::LocalPage{"index.html"});
  const size_t before = g_record->calls_from(w.label()).size();
  auto got = eval(w.label(),
                  std::string(kCall) +
                      "const sizes = [0, 8000000, 0, 70000, 0, 3000000, 0, 70000];" + kMixedCalls,
                  60s);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, Result({0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(arrived_values(w.label(), before), (std::vector<Json>{0, 1, 2, 3, 4, 5, 6, 7}));
  auto answers = g_record->wait_upload_answers(w.label(), 4);
  EXPECT_EQ(answers.size(), 4u);
  EXPECT_EQ(std::ranges::count_if(answers, kept), 4);
}

TEST(BridgeUploads, APageThatMayNotFetchTheUploadAddressSendsItsTextsWithTheCalls) {
  const std::string csp = "Content-Security-Policy: connect-src 'none'\r\n";
  if (g_http80) g_http80->page("/csp.html", "<!doctype html><title>csp</title>", csp);
  const struct {
    const char* name;
    const char* label;
    std::optional<wv::FirstPage> page;  // none: not available in this run
  } rows[] = {
      {"a policy in a meta tag", "w-csp-meta", wv::LocalPage{"csp.html"}},
      {"a policy in a response header", "w-csp-header",
       g_http80 ? std::optional<wv::FirstPage>(url(g_http80->base() + "/csp.html")) : std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.page) {
      std::printf("[ skipped  ] %s: loopback port 80 not available\n", row.name);
      continue;
    }
    Window w(row.label, *row.page);
    // The policy is in force: the page itself can't reach the address either.
    auto fetched = eval(w.label(), "return await fetch(" + kUploadJs +
                                       ", { method: 'POST', body: 'x' }).then(() => 'fetched', "
                                       "() => 'refused');");
    ASSERT_TRUE(fetched.has_value()) << fetched.error();
    ASSERT_EQ(*fetched, "refused");
    const size_t before = g_record->calls_from(w.label()).size();
    auto got = eval(
        w.label(),
        std::string(kCall) + "const sizes = [0, 3000000, 0, 70000, 0, 100000];" + kMixedCalls, 60s);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, Result({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(arrived_values(w.label(), before), (std::vector<Json>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(g_record->wait_upload_answers(w.label(), 0).size(), 0u);
  }
}

TEST(BridgeUploads, RequestsWithoutTheKeyAreRefusedAndKeepNothing) {
  Window w("w-upload-keyless", wv::LocalPage{"index.html"});
  const std::string guess = "0123456789abcdef0123456789abcdef";
  const std::string guessed = Json(std::string(wv::kUploadUrl) + "?key=" + guess).dump();
  const struct {
    const char* name;
    std::string address;
    std::string init;  // page-side fetch options
  } rows[] = {
      {"a GET", kUploadJs, "{}"},
      {"a POST without a body", kUploadJs, "{ method: 'POST' }"},
      {"a guessed key", guessed, "{ method: 'POST', body: '{\"value\":1}' }"},
      {"the text alone", kUploadJs,
       "{ method: 'POST', body: '{\"value\":\"' + 'k'.repeat(70000) + '\"}' }"},
      // The engine can't read a Blob's body from a scheme request: it must not be asked to.
      {"a Blob", kUploadJs, "{ method: 'POST', body: new Blob(['{\"value\":1}']) }"},
      {"a Blob with a guessed key", guessed,
       "{ method: 'POST', body: new Blob(['{\"value\":1}']) }"},
  };
  for (const auto& row : rows) {
    auto got = eval(w.label(), "const r = await fetch(" + row.address + ", " + row.init +
                                   "); return await r.text();");
    ASSERT_TRUE(got.has_value()) << row.name << ": " << got.error();
    ASSERT_TRUE(got->is_string()) << row.name << ": " << got->dump();
    EXPECT_TRUE(got->get<std::string>().starts_with("0")) << row.name << ": " << got->dump();
  }
  // None of them is kept: after more than the store has room for, a call's upload still is.
  const size_t n = wv::UploadStore::kMaxPending + 8;
  auto sent = eval(w.label(), "for (let i = 0; i < " + std::to_string(n) + "; ++i) await fetch(" +
                                  guessed + ", { method: 'POST', body: '" +
                                  "{\"value\":' + i + '}' }); return 'sent';");
  ASSERT_TRUE(sent.has_value()) << sent.error();
  ASSERT_EQ(g_record->wait_upload_answers(w.label(), std::size(rows) + n).size(),
            std::size(rows) + n);
  EXPECT_EQ(large_call_kept(w.label()), true);
  for (const Seen& s : g_record->calls_from(w.label())) EXPECT_EQ(s.command, "measure");
}

// A cross-origin sub-frame shares the window's web view, so its requests count as the window's;
// without the key it can neither upload nor name an upload in a call.
std::string upload_frame_script() {
  return R"(<script>(async () => {
  const out = { uploads: [], replies: [] };
  const guess = '0123456789abcdef0123456789abcdef', text = '{"value":"stolen"}';
  const address = )" +
         kUploadJs + R"(;
  for (const [to, body] of [[address + '?key=' + guess, text], [address, text],
                            [address, '{"value":"' + 's'.repeat(70000) + '"}'],
                            [address + '?key=' + guess, new Blob([text])]]) {
    try { out.uploads.push(await (await fetch(to, { method: 'POST', body })).text()); }
    catch (e) { out.uploads.push('threw:' + e); }
  }
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veskoIpc;
  for (let id = 1; h && id <= 40; ++id) {
    for (const key of [guess, '', null]) {
      try { out.replies.push(String(await h.postMessage([key, 'echo', null, String(id)]))); }
      catch (e) { out.replies.push('threw:' + e); }
    }
  }
  parent.postMessage(JSON.stringify(out), '*');
})();</script>)";
}

TEST(BridgeUploads, CrossOriginSubFramesCannotUploadOrUseAnUpload) {
  g_http->page("/upload-frame.html", upload_frame_script());
  Window w("w-upload-frame", wv::LocalPage{"upload-frame.html"});
  // The top frame's own large calls go on meanwhile, each with an upload the frame could name.
  auto top = eval(w.label(), std::string(kCall) + R"(
    let same = 0;
    for (let i = 0; i < 300 && (i === 0 || window.frameResults.length < 1); ++i) {
      const r = await call('measure', { value: 't'.repeat(70000) });
      if (r.ok && r.ok.length === 70000) ++same;
    }
    return { same: same > 0, frame: window.frameResults };)",
                  60s);
  ASSERT_TRUE(top.has_value()) << top.error();
  EXPECT_EQ((*top)["same"], true);
  ASSERT_EQ((*top)["frame"].size(), 1u) << top->dump();
  const Result& out = (*top)["frame"][0];
  EXPECT_EQ(out["uploads"].size(), 4u);
  for (const Result& answer : out["uploads"]) {
    const auto& text = answer.get_ref<const std::string&>();
    EXPECT_TRUE(text.starts_with("0") || text.starts_with("threw:")) << text;
  }
  for (const Result& reply : out["replies"]) {
    const auto& text = reply.get_ref<const std::string&>();
    EXPECT_TRUE(text.starts_with("0") || text.starts_with("threw:")) << text;
  }
  for (const Seen& s : g_record->calls_from(w.label())) {
    EXPECT_EQ(s.command, "measure");
    EXPECT_EQ(s.args.dump().find("stolen"), std::string::npos) << "a sub-frame's upload was used";
  }
}

// A refused call never reaches its arguments; the upload that carried them must not stay and
// take room from every window's uploads.
TEST(BridgeUploads, RefusedCallsLeaveNoUploadBehind) {
  g_http->page("/remote.html", "<!doctype html><title>remote</title>");
  Window probe("w-upload-probe", wv::LocalPage{"index.html"});
  const struct {
    const char* name;
    const char* label;
    wv::FirstPage page;
  } rows[] = {
      {"a window label the table refuses", "vesko-upload", wv::LocalPage{"index.html"}},
      {"an origin the table refuses", "w-upload-remote", url(g_http->base() + "/remote.html")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    {
      Window refused(row.label, row.page);
      auto got =
          eval(refused.label(), std::string(kCall) + "let refused = 0; for (let i = 0; i < " +
                                    std::to_string(wv::UploadStore::kMaxPending) + R"(; ++i) {
          const r = await call('echo', { value: i, pad: 'p'.repeat(70000) });
          if (r.err === 'Command echo not allowed by ACL') ++refused;
        }
        return refused;)");
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, wv::UploadStore::kMaxPending);
      EXPECT_EQ(large_call_kept(probe.label()), true) << "the refused calls' uploads stayed";
    }
    close_and_wait(row.label);
  }
}

// Uploads whose calls never come, because their document or window went while they were
// parsed, go with it rather than take room from the uploads of what comes after.
TEST(BridgeUploads, UploadsWhoseCallsNeverComeGoWithTheirDocument) {
  Window probe("w-upload-probe", wv::LocalPage{"index.html"});
  const struct {
    const char* name;
    const char* label;
    bool close;  // else the page navigates away
  } rows[] = {
      {"the page navigates away", "w-upload-nav", false},
      {"the window closes", "w-upload-close", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    {
      Window w(row.label, wv::LocalPage{"index.html"});
      HeldWorkers held;
      auto sent = eval(w.label(), "for (let i = 0; i < " +
                                      std::to_string(wv::UploadStore::kMaxPending) + R"(; ++i)
          window.__VESKO_IPC__.invoke('echo', { value: i, pad: 'p'.repeat(70000) }).catch(() => {});
        // Requests reach the application in the order they were made, and one without the key
        // is answered at once: once it is, every upload before it waits for its parse.
        return await (await fetch()" + kUploadJs +
                                      ", { method: 'POST', body: 'no key' })).text();");
      ASSERT_TRUE(sent.has_value()) << sent.error();
      ASSERT_TRUE(sent->is_string() && sent->get<std::string>().starts_with("0")) << sent->dump();
      if (row.close) {
        close_and_wait(w.label());
      } else {
        ASSERT_TRUE(
            g_app->window(w.label()).navigate(url("app://localhost/blank.html")).has_value());
        ASSERT_TRUE(Window::wait_finished(w.label(), "app://localhost/blank.html"));
      }
      held.release();
      EXPECT_EQ(large_call_kept(probe.label()), true) << "uploads of a document gone stayed";
      if (!row.close) {
        EXPECT_EQ(large_call_kept(w.label()), true);
      }
    }
    close_and_wait(row.label);
  }
}

// ---------------------------------------------------------------------------------------------
// Load, hostile arguments and memory.

TEST(BridgeLoad, AThousandCallsInFlightEachSettleOnceWithTheirOwnAnswer) {
  Window w("w-load", wv::LocalPage{"index.html"});
  const size_t before = g_record->calls_from(w.label()).size();
  // Every call is sent before the first answer can come back; a third answer at once on the
  // main thread, a third from a worker, a third from the blocking pool in shuffled order.
  auto got = eval(w.label(), R"(
    const api = window.__VESKO_IPC__, kinds = ['echo', 'async_echo', 'blocking_echo'];
    const settled = new Array(1000).fill(0), wrong = [];
    const calls = [];
    for (let i = 0; i < 1000; ++i) {
      const kind = kinds[i % 3];
      calls.push(api.invoke(kind, { value: i }).then(v => {
        ++settled[i];
        const mine = kind === 'echo' ? v : v.value;
        if (mine !== i || (kind !== 'echo' && v.on_main !== false)) wrong.push([i, kind, v]);
      }, e => { ++settled[i]; wrong.push([i, kind, 'rejected: ' + e]); }));
    }
    await Promise.all(calls);
    // Any second answer would have arrived by the time one more round trip is done.
    await api.invoke('async_echo', { value: 'after' });
    return { wrong: wrong.slice(0, 5), wrongCount: wrong.length,
             notOnce: settled.filter(n => n !== 1).length };)",
                  60s);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, (Result{{"wrong", Result::array()}, {"wrongCount", 0}, {"notOnce", 0}}));
  EXPECT_EQ(g_record->calls_from(w.label()).size() - before, 1001u);
}

TEST(BridgeLoad, EventsAtOneKilohertzReachThreeListeningPagesWhileCallsRun) {
  constexpr int kEvents = 2000, kCalls = 300;
  Window a("w-ev1", wv::LocalPage{"index.html"});
  Window b("w-ev2", wv::LocalPage{"index.html"});
  Window c("w-ev3", wv::LocalPage{"index.html"});
  const Window* pages[] = {&a, &b, &c};
  for (const Window* w : pages) {
    auto r = eval(w->label(), R"(
      window.got = []; window.callsOk = 0; window.callsDone = false;
      await window.__VESKO_IPC__.listen('load-tick', e => got.push(e.payload.n));
      (async () => {
        const kinds = ['echo', 'async_echo', 'blocking_echo'];
        for (let i = 0; i < )" + std::to_string(kCalls) +
                                  R"(; ++i) {
          const kind = kinds[i % 3];
          const v = await window.__VESKO_IPC__.invoke(kind, { value: i });
          if ((kind === 'echo' ? v : v.value) === i) ++callsOk;
        }
        callsDone = true;
      })();
      return 'listening';)");
    ASSERT_TRUE(r.has_value()) << r.error();
  }
  // One event a millisecond, paced by the clock rather than by sleeps that add up.
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < kEvents; ++n) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(n));
    g_app->emit("load-tick", Json{{"n", n}});
  }
  for (const Window* w : pages) {
    auto r = eval(w->label(),
                  R"(
      for (let i = 0; i < 1500 && (got.length < )" +
                      std::to_string(kEvents) + R"( || !callsDone); ++i)
        await new Promise(r => setTimeout(r, 20));
      let inOrder = got.length === )" +
                      std::to_string(kEvents) + R"(;
      for (let i = 0; inOrder && i < got.length; ++i) inOrder = got[i] === i;
      return { events: got.length, inOrder, callsOk };)",
                  60s);
    ASSERT_TRUE(r.has_value()) << w->label() << ": " << r.error();
    EXPECT_EQ(*r, (Result{{"events", kEvents}, {"inOrder", true}, {"callsOk", kCalls}}))
        << w->label();
  }
}

TEST(BridgeLoad, HostileArgumentsGetAnAnswerAndTheBridgeGoesOn) {
  Window w("w-hostile", wv::LocalPage{"index.html"});
  const struct {
    const char* name;
    const char* call;  // page-side expression for call(...)
    // The answer: a value ({ok: ...}) or a rejection with a text, as the row says.
    std::function<void(const Result&)> check;
  } rows[] = {
      {"100,000 levels of nesting",
       "(() => { let a = 'deep'; for (let i = 0; i < 100000; ++i) a = [a];"
       " return call('measure', { value: a }); })()",
       [](const Result& r) {
         if (r.contains("ok")) {
           EXPECT_EQ(r["ok"], (Result{{"depth", 100000}, {"length", 4}}));
         } else {
           EXPECT_EQ(r["type"], "string");
           EXPECT_FALSE(r["err"].get<std::string>().empty());
         }
       }},
      {"a 100 MB string, echoed whole",
       "call('echo', { value: 'x'.repeat(100 * 1024 * 1024) })"
       ".then(r => r.ok !== undefined ? { ok: r.ok.length, whole: /^x*$/.test(r.ok) } : r)",
       [](const Result& r) {
         EXPECT_EQ(r, (Result{{"ok", 100 * 1024 * 1024}, {"whole", true}}));
       }},
      {"a lone surrogate in a value", "call('echo', { value: 'a\\ud800b' })",
       [](const Result& r) { EXPECT_EQ(r, err("invalid args: not representable as JSON")); }},
      {"a lone surrogate in a key", "call('echo', { ['k\\udc00']: 1, value: 2 })",
       [](const Result& r) { EXPECT_EQ(r, err("invalid args: not representable as JSON")); }},
      {"bytes that are not UTF-8, as a bytes payload",
       "call('measure', new Uint8Array([0xff, 0xfe, 0xc0, 0x80, 0xed, 0xa0, 0x80]))",
       [](const Result& r) {
         EXPECT_EQ(r, ok({{"depth", 0}, {"length", 0}}));
       }},
  };
  for (const auto& row : rows) {
    auto got = eval(w.label(), std::string(kCall) + "return await " + row.call + ";", 120s);
    ASSERT_TRUE(got.has_value()) << row.name << ": " << got.error();
    SCOPED_TRACE(row.name);
    row.check(*got);
    auto next = eval(w.label(), std::string(kCall) + "return await call('echo', {value: 'next'});");
    ASSERT_TRUE(next.has_value()) << row.name << ": " << next.error();
    EXPECT_EQ(*next, ok("next")) << "after " << row.name;
  }
}

// The resident memory of this process, which is the UI process of every window here.
long rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Leaks are measured after a warm-up that fills the caches and pools a first use grows, with
// the log off (it would grow with every call itself). Answers the growth in kB, and prints it.
long rss_growth(const char* what, const std::function<void()>& warm_up,
                const std::function<void()>& measured) {
  g_record->record(false);
  warm_up();
  const long before = rss_kb();
  measured();
  const long after = rss_kb();
  g_record->record(true);
  std::printf("[ memory ] %s: RSS %ld kB -> %ld kB (%+ld kB)\n", what, before, after,
              after - before);
  return after - before;
}

// The bounds are far above what a run grows (printed with the figures) and far below what one
// leaked reply or window per cycle would add.
TEST(BridgeLoad, TenThousandCallsKeepTheUiProcessMemoryBounded) {
  Window w("w-leak", wv::LocalPage{"index.html"});
  const std::string calls = std::string(kCall) + R"(
    const kinds = ['echo', 'async_echo', 'blocking_echo', 'fail'];
    const payload = 'p'.repeat(1000);
    let ok = 0;
    for (let batch = 0; batch < N / 100; ++batch) {
      const answers = [];
      for (let i = 0; i < 100; ++i)
        answers.push(call(kinds[i % 4], { value: payload, text: payload }));
      for (const r of await Promise.all(answers)) if (r.ok !== undefined || r.err === payload) ++ok;
    }
    return ok;)";
  auto run = [&](int n) {
    auto got = eval(w.label(), "const N = " + std::to_string(n) + ";" + calls, 120s);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, n);
  };
  const long grown = rss_growth(
      "10,000 calls", [&] { run(2000); }, [&] { run(10000); });
  EXPECT_LT(grown, 8 * 1024) << "kB grown over 10,000 calls";
}

// Every window's view, its GTK window and its content manager are finalized after closing (a
// weak reference shows it); what the UI process still grows by is the engine's, about 20 kB a
// window here.
TEST(BridgeLoad, TwoHundredWindowsOpenedAndClosedKeepTheUiProcessMemoryBounded) {
  int opened = 0;
  // Ten at a time, each answering a call before it closes.
  auto cycle = [&](int batches) {
    for (int batch = 0; batch < batches; ++batch) {
      std::vector<std::string> labels;
      {
        std::vector<std::unique_ptr<Window>> windows;
        for (int i = 0; i < 10; ++i) {
          labels.push_back("w-cycle-" + std::to_string(opened++));
          windows.push_back(std::make_unique<Window>(labels.back(), wv::LocalPage{"index.html"}));
        }
        for (const auto& w : windows) {
          auto r = eval(w->label(), std::string(kCall) + "return await call('echo', {value: 1});");
          ASSERT_TRUE(r.has_value()) << r.error();
          ASSERT_EQ(*r, ok(1));
        }
      }
      for (const auto& label : labels) {
        for (int tries = 0; tries < 500 && g_app->has_window(label).value_or(false); ++tries)
          std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(g_app->has_window(label).value_or(true)) << label << " never closed";
      }
    }
  };
  const long grown = rss_growth(
      "200 windows opened and closed", [&] { cycle(2); }, [&] { cycle(20); });
  EXPECT_LT(grown, 16 * 1024) << "kB grown over 200 windows";
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

  auto http = LoopbackServer::open(0);
  if (!http) {
    std::perror("bridge test: loopback server");
    return 2;
  }
  // Port 80 is free in the private network namespace that in_display.sh gives a root run.
  auto http80 = LoopbackServer::open(80);
  Log log;
  g_http = http.get();
  g_http80 = http80.get();
  g_record = &log;
  wv::AppConfig config;
  config.product_name = "bridge test";
  config.identifier = "ir.vesko.bridge-test";
  config.page_api = {"veskoIpc", "__VESKO_IPC__", "__VESKO_IPC_INTERNALS__"};
  config.asset_lookup = asset;
  config.permissions = test_permissions();

  std::thread tests;
  int failed = 1;
  wv::Application app(std::move(config), handle,
                      [&](wv::Application& a) -> std::expected<void, std::string> {
                        // A hidden window outlives every test's windows, so closing those never
                        // ends the loop.
                        wv::WindowBuilder keeper;
                        keeper.label = "keeper";
                        keeper.visible = false;
                        keeper.first_page = wv::LocalPage{"blank.html"};
                        if (auto made = a.create_window(std::move(keeper)); !made)
                          return std::unexpected(made.error());
                        tests = std::thread([&] {
                          failed = RUN_ALL_TESTS();
                          a.request_exit(failed);
                        });
                        return {};
                      });
  g_app = &app;
  auto code = app.run();
  if (tests.joinable()) tests.join();
  if (!code) {
    std::fprintf(stderr, "bridge test: %s\n", code.error().c_str());
    return 2;
  }
  return failed;
}
