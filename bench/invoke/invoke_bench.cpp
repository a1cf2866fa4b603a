// Invoke round trip (page -> dispatcher -> page) of a trivial command against a bare WebKit
// script-message round trip in the same window, both timed in the page with performance.now().
//
// Usage: invoke_bench [CALLS]   (default 10000). Run it through the target `bench_invoke`: it
// needs a display and the loopback port 80, which tests/webview/in_display.sh gives it (as root,
// in a private network namespace).
//
// WebKit coarsens performance.now() to 1 ms unless the page is cross-origin isolated (then
// 20 us), and it takes COOP/COEP only from http(s) responses; the layer's asset scheme sends no
// such headers anyway. So the page comes from a loopback HTTP server with both headers, and the
// permission table admits "http://127.0.0.1", whose pattern names no port: hence port 80. The
// layer's path is the same as for a local page apart from which origin entry matches.
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "common/glib_ptr.h"
#include "webview/application.h"

namespace {

constexpr char kLabel[] = "bench";
constexpr char kBareHandler[] = "bareIpc";
constexpr char kOrigin[] = "http://127.0.0.1";
constexpr char kBenchUri[] = "http://127.0.0.1/bench.html";

// Sequential calls in alternating blocks, so drift on the machine hits both sides alike. Each
// call is timed alone; performance.now() may be coarse, so its step is reported as well.
constexpr char kBody[] = R"JS(
  const calls = CALLS, block = 500;
  const ipc = window.__VESKO_IPC__;
  const bare = window.webkit.messageHandlers.bareIpc;
  const message = ['0', 'bench_ping', null];
  const sides = {
    invoke: () => ipc.invoke('bench_ping'),
    bare: () => bare.postMessage(message),
  };
  const times = { invoke: [], bare: [] };
  for (let i = 0; i < 1000; ++i) { await sides.invoke(); await sides.bare(); }  // warm-up
  for (let done = 0; done < calls; done += block) {
    for (const name of ['bare', 'invoke']) {
      const call = sides[name], out = times[name];
      for (let i = 0; i < block && done + i < calls; ++i) {
        const t0 = performance.now();
        await call();
        out.push(performance.now() - t0);
      }
    }
  }
  let step = Infinity;
  for (let i = 0, last = performance.now(); i < 100000 && step === Infinity; ++i) {
    const now = performance.now();
    if (now > last) step = now - last;
    last = now;
  }
  const stats = (a) => {
    a.sort((x, y) => x - y);
    const at = (q) => a[Math.min(a.length - 1, Math.floor(q * a.length))];
    return { median: at(0.5), p99: at(0.99), mean: a.reduce((s, x) => s + x, 0) / a.length };
  };
  return JSON.stringify({ calls, step, isolated: self.crossOriginIsolated,
                          invoke: stats(times.invoke), bare: stats(times.bare) });
)JS";

constexpr char kPage[] = "<!doctype html><meta charset=utf-8><title>invoke bench</title>";

// Answers every request with the bench page, cross-origin isolated. Runs until the process ends.
bool start_page_server() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(80);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, 8) != 0) {
    std::perror("invoke_bench: loopback port 80 (run it through the target bench_invoke, as root)");
    return false;
  }
  std::thread([fd] {
    const std::string page = kPage;
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\n"
        "Cross-Origin-Opener-Policy: same-origin\r\nCross-Origin-Embedder-Policy: require-corp\r\n"
        "Connection: close\r\nContent-Length: " +
        std::to_string(page.size()) + "\r\n\r\n" + page;
    for (;;) {
      int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      char buf[4096];
      std::string request;
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      for (size_t off = 0; off < reply.size();) {
        ssize_t n = write(c, reply.data() + off, reply.size() - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      close(c);
    }
  }).detach();
  return true;
}

gboolean bare_reply(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer) {
  vesko::GObjectPtr<JSCValue> value(jsc_value_new_string(jsc_value_get_context(message), "1null"));
  webkit_script_message_reply_return_value(reply, value.get());
  return TRUE;
}

struct Run {
  wv::Application* app = nullptr;
  std::string body;
  int exit_code = 1;
};

void report(GObject* source, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<Run*>(data);
  vesko::GErrorOut err;
  vesko::GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, err.out()));
  if (!value) {
    std::fprintf(stderr, "invoke_bench: page script failed: %s\n", err.message());
    run->app->request_exit(1);
    return;
  }
  vesko::GCharPtr text(jsc_value_to_string(value.get()));
  auto r = nlohmann::json::parse(text.get());
  double invoke_median = r["invoke"]["median"], bare_median = r["bare"]["median"];
  double invoke_mean = r["invoke"]["mean"], bare_mean = r["bare"]["mean"];
  std::printf(
      "calls per side: %d (sequential, timed in the page; performance.now() step %.3f ms, "
      "cross-origin isolated: %s)\n",
      r["calls"].get<int>(), r["step"].get<double>(), r["isolated"] == true ? "yes" : "no");
  std::printf("%-28s %10s %10s %10s\n", "", "median ms", "p99 ms", "mean ms");
  std::printf("%-28s %10.4f %10.4f %10.4f\n", "invoke (page API + layer)", invoke_median,
              r["invoke"]["p99"].get<double>(), invoke_mean);
  std::printf("%-28s %10.4f %10.4f %10.4f\n", "bare script message", bare_median,
              r["bare"]["p99"].get<double>(), bare_mean);
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("ratio invoke/bare: median %.2fx, p99 %.2fx, mean %.2fx (target: under 2x)\n",
              ratio(invoke_median, bare_median),
              ratio(r["invoke"]["p99"].get<double>(), r["bare"]["p99"].get<double>()),
              ratio(invoke_mean, bare_mean));
  std::fflush(stdout);
  run->exit_code = 0;
  run->app->request_exit(0);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED || !g_str_has_prefix(webkit_web_view_get_uri(view), kOrigin)) {
    return;
  }
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load), data);
  auto* run = static_cast<Run*>(data);
  webkit_web_view_call_async_javascript_function(view, run->body.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, report, run);
}

}  // namespace

int main(int argc, char** argv) {
  long calls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  if (calls <= 0) {
    std::fprintf(stderr, "usage: invoke_bench [CALLS]\n");
    return 2;
  }
  // Own data and cache folders, so the run leaves nothing in the user's.
  std::string scratch = std::filesystem::temp_directory_path() / "vesko-invoke-bench.XXXXXX";
  if (!mkdtemp(scratch.data())) return 2;
  g_setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (scratch + "/cache").c_str(), TRUE);

  if (!start_page_server()) return 2;
  Run run;
  run.body = kBody;
  run.body.replace(run.body.find("CALLS"), 5, std::to_string(calls));

  wv::AppConfig config;
  config.product_name = "invoke bench";
  config.identifier = "ir.vesko.invoke-bench";
  config.page_api = {"veskoIpc", "__VESKO_IPC__", "__VESKO_IPC_INTERNALS__"};
  config.asset_lookup = [](std::string_view path) -> std::optional<std::string> {
    if (path == "/blank.html") return "<!doctype html><title>blank</title>";
    return std::nullopt;
  };
  wv::AllowedEntry bench_origin;
  bench_origin.origin.remote = *wv::RemotePattern::compile(kOrigin);
  bench_origin.windows = {*wv::LabelGlob::compile(kLabel)};
  config.permissions.allowed["bench_ping"] = {bench_origin};

  auto handler = [](wv::Invoke& call) {
    if (call.command != "bench_ping") return false;
    call.resolver.resolve(nullptr);
    return true;
  };
  wv::Application app(
      std::move(config), handler, [&run](wv::Application& a) -> std::expected<void, std::string> {
        wv::WindowBuilder b;
        b.label = kLabel;
        b.title = "invoke bench";
        b.first_page = wv::LocalPage{"blank.html"};
        auto made = a.create_window(std::move(b));
        if (!made) return std::unexpected(made.error());
        // Registered before the bench page loads: both channels exist from its start.
        return made->with_webview([&run](WebKitWebView* view) {
          WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
          webkit_user_content_manager_register_script_message_handler_with_reply(
              content, kBareHandler, nullptr);
          std::string signal = std::string("script-message-with-reply-received::") + kBareHandler;
          g_signal_connect(content, signal.c_str(), G_CALLBACK(bare_reply), nullptr);
          g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &run);
          webkit_web_view_load_uri(view, kBenchUri);
        });
      });
  run.app = &app;
  auto code = app.run();
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  if (!code) {
    std::fprintf(stderr, "invoke_bench: %s\n", code.error().c_str());
    return 2;
  }
  return run.exit_code;
}
