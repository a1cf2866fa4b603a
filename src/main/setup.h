#pragma once
// The setup step: managed state, the start-up hand-off, and the window "main".
#include <expected>
#include <string>

#include "src/main/start_address.h"
#include "webview/application.h"

namespace vesko::shell {

std::expected<void, std::string> app_setup(wv::Application& app, SetupCapture capture);

}  // namespace vesko::shell
