/*
 * Starts GTK and a WebKit context with its data on disk, then runs the main loop until it is told
 * to quit. Window lookups and the exit code belong to the main thread, so requests from elsewhere
 * are passed to it as tasks. The constructor only prepares keys and the page script; the runtime
 * and the web context do not exist until run().
 */
#include "webview/application.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/fatal.h"
#include "common/glib_ptr.h"
#include "webview/main_thread.h"
#include "webview/page_api.h"
#include "webview/page_bridge.h"
#include "webview/window_state.h"

namespace wv {

using vesko::GCharPtr;
using vesko::GObjectPtr;

struct Application::Gtk {
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<GdkPixbuf> icon;
};

namespace {

std::string data_folder(const char* base, const std::string& identifier) {
  GCharPtr path(g_build_filename(base, identifier.c_str(), nullptr));
  return path.get();
}

}  // namespace

// Members initialise in declaration order, which the page script relies on: it reads config_,
// already moved into place, and both keys.
Application::Application(AppConfig config, InvokeHandler handler, SetupHook setup)
    : config_(std::move(config)),
      handler_(std::move(handler)),
      setup_(std::move(setup)),
      ipc_key_(random_ipc_key()),
      upload_key_(random_ipc_key()),
      page_api_script_(page_api_script(config_.page_api, ipc_key_, upload_key_)),
      gtk_(std::make_unique<Gtk>()) {}

// Defined here because unique_ptr needs Gtk and WindowState to be complete types when it deletes
// them.
Application::~Application() = default;

WebKitWebContext* Application::web_context() const {
  return gtk_->context.get();
}

WindowState* Application::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// The lambda copies the label and does the lookup on the main thread, since windows_ has no lock.
std::expected<bool, std::string> Application::has_window(const std::string& label) {
  return run_on_main([this, label] { return find_window(label) != nullptr; });
}

std::expected<int, std::string> Application::run() {
  if (auto bad = invalid_page_api_names(config_.page_api)) return std::unexpected(*bad);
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
  // WebKit keeps this pointer into config_. Members are destroyed in reverse order, so gtk_ drops
  // its context before config_ goes.
  register_asset_scheme(gtk_->context.get(), &config_.asset_lookup);
  register_upload_scheme(*this, gtk_->context.get());

  const WindowIcon& icon = config_.icon;
  // The pixbuf trusts the given dimensions, so the byte count must match them: a 32 by 32 icon
  // needs 4096 bytes. Otherwise no default icon is set.
  if (icon.width > 0 && icon.rgba.size() == static_cast<size_t>(icon.width * icon.height * 4)) {
    // The pixbuf borrows these pixels without copying them, so config_.icon must stay unchanged
    // while it lives.
    gtk_->icon.reset(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                              icon.width, icon.height, icon.width * 4, nullptr,
                                              nullptr));
    gtk_window_set_default_icon(gtk_->icon.get());
  }

  // Queued before gtk_main, so the hook runs inside the loop.
  post_to_main([this] {
    auto result = setup_(*this);
    if (!result) {
      vesko::fatal("Failed to setup app: error encountered during setup hook: " + result.error());
    }
  });
  gtk_main();
  mark_loop_stopped();
  return exit_code_;
}

bool Application::request_exit(int code) {
  // The code is stored before the quit and on the loop's own thread, so run() can read it without
  // a lock.
  return post_to_main([this, code] {
    exit_code_ = code;
    gtk_main_quit();
  });
}

}  // namespace wv
