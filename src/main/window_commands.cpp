#include "src/main/window_commands.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "common/ascii.h"
#include "common/glib_ptr.h"
#include "scripts/page_script.h"
#include "src/main/child_process.h"
#include "src/main/init_script.h"
#include "src/main/own_page.h"
#include "src/main/start_address.h"
#include "webview/main_thread.h"

namespace vesko::shell {
namespace {

constexpr char kMakerNamePersian[] = "\u0648\u0633\u06a9\u0648";  // "وسکو"

// GTK sizes windows in whole logical pixels; the clamped value is kept until this last step.
wv::LogicalSize whole_pixels(Size s) {
  return {static_cast<int>(std::lround(s.width)), static_cast<int>(std::lround(s.height))};
}

wv::CommandResult as_reply(const wv::WindowResult& r) {
  if (!r) return std::unexpected(r.error());
  return nullptr;
}

wv::CommandResult size_window(const wv::WindowHandle& window, std::optional<double> width,
                              std::optional<double> height) {
  Size size = clamp_size(width, height, kWindowCtlBounds);
  (void)window.set_fullscreen(false);
  (void)window.unmaximize();
  if (auto sized = window.set_size(whole_pixels(size)); !sized)
    return std::unexpected(sized.error());
  (void)window.center();
  return nullptr;
}

// The panel's own address and the requested one, or the command's error texts.
struct Addresses {
  whatwg::Url panel;
  whatwg::Url requested;
};
std::expected<Addresses, std::string> panel_host_address(std::string_view url, const char* no_panel,
                                                         const char* bad, const char* foreign) {
  auto panel = whatwg::parse_url(PANEL_START_URL);
  if (!panel) return std::unexpected(no_panel);
  auto requested = whatwg::parse_url(url);
  if (!requested) return std::unexpected(bad);
  if (!is_https_on_panel_host(*requested)) return std::unexpected(foreign);
  return Addresses{std::move(*panel), std::move(*requested)};
}

std::expected<std::string, std::string> own_executable() {
  GErrorOut error;
  GCharPtr path(g_file_read_link("/proc/self/exe", error.out()));
  if (!path) return std::unexpected(error.message());
  return std::string(path.get());
}

}  // namespace

Size clamp_size(std::optional<double> width, std::optional<double> height, const SizeBounds& b) {
  auto clamp = [](double v, double lo, double hi) { return std::min(std::max(v, lo), hi); };
  return {clamp(width.value_or(b.default_width), b.min_width, b.max_width),
          clamp(height.value_or(b.default_height), b.min_height, b.max_height)};
}

std::string further_window_label(const std::optional<std::string>& requested) {
  std::string label;
  for (char c : requested.value_or(kDefaultWindowLabel)) {
    if (label.size() == kMaxLabelLength) break;
    // Bytes of other characters are never ASCII, so they drop out one by one.
    if (is_ascii_alphanumeric(c) || c == '_' || c == '-') label += c;
  }
  return label.empty() ? kDefaultWindowLabel : label;
}

std::string open_window_title(const std::optional<std::string>& title) {
  return title ? *title : kMakerNamePersian;
}

std::expected<void, std::string> open_window_error_to_string(
    const std::expected<wv::WindowHandle, std::string>& built) {
  if (!built) return std::unexpected(built.error());
  return {};
}

wv::CommandResult window_ctl(wv::Application& app, const wv::Invoke& call) {
  wv::ArgReader args(call);
  auto label = args.window();
  if (!label) return std::unexpected(label.error());
  auto op = args.string("op");
  if (!op) return std::unexpected(op.error());
  auto width = args.opt_f64("width");
  if (!width) return std::unexpected(width.error());
  auto height = args.opt_f64("height");
  if (!height) return std::unexpected(height.error());

  // Each operation looks the window up on the main thread, so a window closed meanwhile
  // answers an error instead of being touched.
  wv::WindowHandle window = app.window(*label);
  if (*op == "size") return size_window(window, *width, *height);
  if (*op == "close") return as_reply(window.close());
  if (*op == "front") {
    (void)window.show();
    return as_reply(window.focus());
  }
  if (*op == "framed") return as_reply(window.set_decorations(true));
  if (*op == "frameless") return as_reply(window.set_decorations(false));
  if (*op == "maximize") return as_reply(window.maximize());
  if (*op == "fullscreen") return as_reply(window.set_fullscreen(true));
  return std::unexpected(kUnknownOp);
}

wv::CommandResult open_window(wv::Application& app, const wv::Invoke& call) {
  wv::ArgReader args(call);
  auto url = args.string("url");
  if (!url) return std::unexpected(url.error());
  auto width = args.opt_f64("width");
  if (!width) return std::unexpected(width.error());
  auto height = args.opt_f64("height");
  if (!height) return std::unexpected(height.error());
  auto requested_label = args.opt_string("label");
  if (!requested_label) return std::unexpected(requested_label.error());
  auto title = args.opt_string("title");
  if (!title) return std::unexpected(title.error());

  auto addresses = panel_host_address(*url, kOpenNoPanel, kOpenBadAddress, kOpenForeignHost);
  if (!addresses) return std::unexpected(addresses.error());

  wv::WindowBuilder builder;
  builder.label = further_window_label(*requested_label);
  builder.title = open_window_title(*title);
  builder.inner_size = whole_pixels(clamp_size(*width, *height, kOpenWindowBounds));
  builder.first_page = addresses->requested;
  builder.visible = true;
  builder.centered = true;
  builder.init_script = build_further_init_script(addresses->panel.href(), scripts::kPageScript);

  // Looking for the label and building the window happen in one step on the main thread, so a
  // window of that label can't appear or vanish in between.
  auto answer = wv::run_on_main([&app, &builder]() -> wv::CommandResult {
    wv::WindowHandle window = app.window(builder.label);
    if (app.find_window(builder.label)) {
      (void)window.show();
      (void)window.focus();
      return nullptr;
    }
    if (builder.label == kMainWindowLabel) return std::unexpected(kOpenMainRefused);
    auto built = open_window_error_to_string(app.create_window(std::move(builder)));
    if (!built) return std::unexpected(built.error());
    (void)window.focus();
    return nullptr;
  });
  if (!answer) return std::unexpected(answer.error());
  return *answer;
}

wv::CommandResult open_app_window(wv::Application&, const wv::Invoke& call) {
  auto url = wv::ArgReader(call).string("url");
  if (!url) return std::unexpected(url.error());
  auto addresses = panel_host_address(*url, kAppNoPanel, kAppBadAddress, kAppForeignHost);
  if (!addresses) return std::unexpected(addresses.error());
  auto exe = own_executable();
  if (!exe) return std::unexpected(exe.error());
  ChildSpec instance;
  instance.argv = {*exe, addresses->requested.href()};
  instance.streams = ChildStreams::Inherit;
  auto started = spawn_detached(instance);
  if (!started) return std::unexpected(started.error());
  return nullptr;
}

}  // namespace vesko::shell
