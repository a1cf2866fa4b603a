#pragma once
// The one invoke handler: picks a command by its exact name and runs it.
#include <string_view>

#include "webview/application.h"
#include "webview/ipc.h"

namespace vesko::shell {

// False only when no command has the name; the layer then rejects the call as not found.
bool dispatch_command(wv::Application& app, wv::Invoke& call);

// Whether a command has exactly this name: same length, same bytes.
bool has_command(std::string_view name);

}  // namespace vesko::shell
