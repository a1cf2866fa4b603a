#pragma once
#include <string_view>

namespace vesko::scripts {
// The page script injected, after the window's own lines, into every page of the shell's windows.
extern const std::string_view kPageScript;
}  // namespace vesko::scripts
