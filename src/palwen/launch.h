#pragma once
// Starts an installed Palwen program for the page.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "webview/application.h"
#include "webview/ipc.h"

namespace vesko::palwen {

inline constexpr char kNotVeskoProgram[] = "not a Vesko program";
inline constexpr char kNotInstalled[] = "not installed";

// Whether a path names one of the maker's programs: its full Unicode lower-case form holds
// "vesko" or "وسکو".
bool names_vesko_program(std::string_view path);

// The program that a launch of `path` would run: the path without its outer double quotes,
// absolute, named for Vesko both as given and in its canonical form (links resolved), and a
// regular executable file there. Answers the canonical path, or kNotVeskoProgram /
// kNotInstalled.
std::expected<std::filesystem::path, std::string> launch_target(std::string_view path);

// Checks the path and starts the program with no arguments, not waited for.
std::expected<void, std::string> launch_program(std::string_view path);

// Page command vesko_palwen_launch.
wv::CommandResult palwen_launch(wv::Application& app, const wv::Invoke& call);

}  // namespace vesko::palwen
