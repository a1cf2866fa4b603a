#pragma once
// The setup step: managed state, the start-up hand-off, and the window "main".
#include <expected>
#include <optional>
#include <string>

#include "src/main/start_address.h"
#include "webview/application.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPermissionRequest WebKitPermissionRequest;

namespace vesko::shell {

std::expected<void, std::string> app_setup(wv::Application& app, SetupCapture capture);

// Switches WebRTC and media streams on for the view.
void webview_enable_webrtc(WebKitWebView* view);
// Allows geolocation and user media while the view shows a page on `permission_host`, and
// denies every other request.
void webview_hook_permission_request(WebKitWebView* view,
                                     std::optional<std::string> permission_host);

}  // namespace vesko::shell
