#pragma once
// Which commands a page may call, from which windows and origins: built once at start-up and
// handed to the layer, which checks every call against it.
#include <array>
#include <string_view>

#include "webview/acl.h"
#include "webview/events.h"

namespace vesko::config {

// The application's own commands. The three "ezmo_" names belong to the maker's browser
// product; they pass the table and are then refused by the dispatcher, which has no such
// command.
inline constexpr std::array<std::string_view, 26> kApplicationCommands = {
    "vesko_app_ready",
    "vesko_gate_open",
    "vesko_gate_show",
    "vesko_window_ctl",
    "vesko_open_window",
    "vesko_open_app_window",
    "tts_available",
    "tts_speak",
    "tts_stop",
    "vesko_signin_state",
    "vesko_signin_mint",
    "vesko_signin_share",
    "vesko_signin_forget",
    "vesko_signin_forget_here",
    "vesko_update_begin",
    "vesko_update_chunk",
    "vesko_update_install",
    "vesko_palwen_begin",
    "vesko_palwen_chunk",
    "vesko_palwen_cancel",
    "vesko_palwen_install",
    "vesko_palwen_installed",
    "vesko_palwen_launch",
    "ezmo_devtools",
    "ezmo_private_window",
    "ezmo_set_options",
};

inline constexpr std::string_view kAppGroup = "__app-acl__";
inline constexpr std::string_view kCoreGroup = "core";

// The framework's command families, in the order the core default set lists them. The layer's
// own commands (webview/events.h) name the family each belongs to; the others have none today.
inline constexpr std::array<std::string_view, 9> kCoreFamilies = {
    "path", "event", "window", "webview", "app", "image", "resources", "menu", "tray",
};

// Window labels that may call commands at all: the main window and the battle and private
// windows. The default label of further windows, "vesko-game", matches none.
inline constexpr std::array<std::string_view, 3> kWindowPatterns = {"main", "vesko-battle-*",
                                                                    "private-*"};

// The whole table. A pattern that does not compile or a default set that names nothing is an
// internal fault.
wv::PermissionTable build_permission_table();

}  // namespace vesko::config
