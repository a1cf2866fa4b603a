#include "src/main/setup.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "scripts/page_script.h"
#include "src/main/download_slots.h"
#include "src/main/init_script.h"
#include "src/main/locale.h"
#include "src/main/own_page.h"
#include "src/signin/sharing_switch.h"

namespace vesko::shell {
namespace {

constexpr wv::LogicalSize kMainInnerSize{1280, 800};
constexpr wv::LogicalSize kMainMinSize{480, 360};

void signin_log(const char* message) {
  std::fprintf(stderr, "[vesko-signin] %s\n", message);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  const auto* permission_host = static_cast<const std::optional<std::string>*>(data);
  const gchar* uri = webkit_web_view_get_uri(view);
  bool kind_allowed =
      g_type_is_a(G_OBJECT_TYPE(request), webkit_geolocation_permission_request_get_type()) ||
      g_type_is_a(G_OBJECT_TYPE(request), webkit_user_media_permission_request_get_type());
  std::optional<std::string_view> current;
  if (uri) current = uri;
  if (permission_allowed(current, *permission_host, kind_allowed)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace

void webview_enable_webrtc(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!settings) return;
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
}

void webview_hook_permission_request(WebKitWebView* view,
                                     std::optional<std::string> permission_host) {
  g_signal_connect_data(
      view, "permission-request", G_CALLBACK(on_permission_request),
      new std::optional<std::string>(std::move(permission_host)),
      [](gpointer data, GClosure*) { delete static_cast<std::optional<std::string>*>(data); },
      GConnectFlags(0));
}

std::expected<void, std::string> app_setup(wv::Application& app, SetupCapture capture) {
  register_download_slots(app);
  // Start-up hand-off: until the shared sign-in takes part, the window opens at the start address.
  const std::string& first_address = capture.start_url;
  if (!signin::shared_signin_enabled()) signin_log("start: off");

  auto external = external_first_address(first_address);
  if (!external) {
    std::fprintf(stderr, "%s\n", external.error().c_str());
    std::abort();
  }

  wv::WindowBuilder builder;
  builder.label = kMainWindowLabel;
  builder.title = capture.title;
  builder.inner_size = kMainInnerSize;
  builder.min_size = kMainMinSize;
  builder.maximized = true;
  builder.visible = true;
  if (*external) {
    builder.first_page = **external;
  } else {
    builder.first_page = wv::LocalPage{"index.html"};
  }
  builder.init_script =
      build_main_init_script(capture.start_url, boot_language(), scripts::kPageScript);
  auto window = app.create_window(std::move(builder));
  if (!window) return std::unexpected(window.error());

  (void)window->with_webview(webview_enable_webrtc);
  // Decided by the parsed scheme, like the first address: " https://..." is a web address too.
  if (auto host = permission_host_of(capture.start_url)) {
    (void)window->with_webview(
        [host](WebKitWebView* view) { webview_hook_permission_request(view, host); });
  }
  return {};
}

}  // namespace vesko::shell
