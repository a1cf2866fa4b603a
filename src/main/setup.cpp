#include "src/main/setup.h"

#include "common/fatal.h"
#include "scripts/page_script.h"
#include "src/main/download_slots.h"
#include "src/main/init_script.h"
#include "src/main/locale.h"
#include "src/main/own_page.h"
#include "src/signin/handoff.h"
#include "src/signin/sharing_switch.h"
#include "src/signin/signout_watch.h"

namespace vesko::shell {
namespace {

constexpr wv::LogicalSize kMainInnerSize{1280, 800};
constexpr wv::LogicalSize kMainMinSize{480, 360};

}  // namespace

std::expected<void, std::string> app_setup(wv::Application& app, SetupCapture capture) {
  register_download_slots(app);
  const std::string first_address = signin::startup_handoff(capture.start_url);

  auto external = external_first_address(first_address);
  if (!external) fatal(external.error());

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
  builder.media_streams = true;
  // Decided by the parsed scheme, like the first address: " https://..." is a web address too.
  if (auto host = permission_host_of(capture.start_url)) {
    builder.permission_policy = [host](wv::PermissionKind kind,
                                       std::optional<std::string_view> page_address) {
      return permission_allowed(page_address, host, kind != wv::PermissionKind::kOther);
    };
  }
  auto window = app.create_window(std::move(builder));
  if (!window) return std::unexpected(window.error());
  if (signin::shared_signin_enabled()) signin::start_signout_watchers(*window, capture.start_url);
  return {};
}

}  // namespace vesko::shell
