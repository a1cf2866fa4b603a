#pragma once
// The layer's application: GTK start-up with one shared web context, the registry of windows by
// label, managed state and the async runtime. The page bridge (page_bridge.h), events
// (events.h), the asset scheme (asset_scheme.h) and the windows (window.h) each have their own
// file.
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include "webview/app_config.h"
#include "webview/ipc.h"
#include "webview/runtime.h"
#include "webview/uploads.h"
#include "webview/window.h"

namespace wv {

struct WindowState;

class Application {
 public:
  // Called on the main thread for every call the permission table admits. Returns false when
  // no command has the name; the call then still belongs to the layer, which rejects it.
  using InvokeHandler = std::function<bool(Invoke&)>;
  // Runs once on the main thread after the loop has started and before any window exists.
  using SetupHook = std::function<std::expected<void, std::string>(Application&)>;

  Application(AppConfig config, InvokeHandler handler, SetupHook setup);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Initialises GTK and the web context, runs the loop, and answers its exit code: 0 after the
  // last window has closed, or the code given to request_exit. Fails when GTK can't start.
  std::expected<int, std::string> run();

  // Main thread, or any thread (the build then travels to the main thread).
  std::expected<WindowHandle, std::string> create_window(WindowBuilder builder);
  WindowHandle window(std::string label) { return WindowHandle(*this, std::move(label)); }
  std::expected<bool, std::string> has_window(const std::string& label);

  // Sends an event to the pages of every window that listens for it. Any thread.
  void emit(std::string event, Json payload);

  // Asks the loop to stop with `code`. False when the loop is not running.
  bool request_exit(int code);

  Runtime& runtime() { return *runtime_; }
  const AppConfig& config() const { return config_; }

  // Managed state: one value per type, registered once.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    return state_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <typename T>
  std::shared_ptr<T> state() {
    std::lock_guard lock(state_mutex_);
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // Main thread only: the live window of a label, or nullptr.
  WindowState* find_window(std::string_view label);

 private:
  friend struct PageBridge;
  friend struct WindowSignals;
  void window_destroyed(const std::string& label);
  WebKitWebContext* web_context() const;

  AppConfig config_;
  InvokeHandler handler_;
  SetupHook setup_;
  std::string ipc_key_;  // proves that a message comes from the top frame's page API
  // Admits an upload. Apart from the IPC key: an upload's address may be seen by the page's own
  // scripts, and an upload alone runs nothing.
  std::string upload_key_;
  std::string page_api_script_;
  std::unique_ptr<Runtime> runtime_;
  struct Gtk;
  std::unique_ptr<Gtk> gtk_;  // GTK-side objects, main thread only
  std::map<std::string, std::unique_ptr<WindowState>, std::less<>> windows_;  // main thread only
  UploadStore uploads_;                                                       // main thread only
  int exit_code_ = 0;
  std::mutex state_mutex_;  // guards state_
  std::map<std::type_index, std::shared_ptr<void>> state_;
};

}  // namespace wv
