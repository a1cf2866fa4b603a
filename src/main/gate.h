#pragma once
// The own-page gate and the commands that only run it.
#include <string_view>

#include "webview/application.h"
#include "webview/ipc.h"

namespace vesko::shell {

inline constexpr char kGateRefused[] = "gate: not the application's own page";
inline constexpr char kReadyRefused[] = "ready: not the application's own page";

// True only for the window "main" while it shows an https page on the panel's host. Reads the
// window's current address afresh; from a worker thread it waits for the main thread.
bool is_own_page(wv::Application& app, std::string_view label);

// vesko_gate_open and vesko_gate_show: show the calling window when the gate passes.
wv::CommandResult gate_show(wv::Application& app, const wv::Invoke& call);
// vesko_app_ready: the gate alone.
wv::CommandResult app_ready(wv::Application& app, const wv::Invoke& call);

}  // namespace vesko::shell
