#pragma once
// Events to pages: the layer's own listen and unlisten commands, and which listeners of a page's
// current document hear an event. Application::emit sends one to every listening window.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "webview/ipc.h"

namespace wv {

// A command that the layer answers itself. An application's permission table grants it like its
// own commands; `family`, `command`, `allow` and `deny` are the entries that table speaks of.
struct LayerCommand {
  std::string_view name;     // as the page calls it
  std::string_view family;   // the permission group it belongs to
  std::string_view command;  // its name within the family
  std::string_view allow;    // the permission that allows it
  std::string_view deny;     // the permission that denies it
};

inline constexpr LayerCommand kListenCommand{"plugin:event|listen", "event", "listen",
                                             "allow-listen", "deny-listen"};
inline constexpr LayerCommand kUnlistenCommand{"plugin:event|unlisten", "event", "unlisten",
                                               "allow-unlisten", "deny-unlisten"};
inline constexpr std::array<LayerCommand, 2> kLayerCommands = {kListenCommand, kUnlistenCommand};

// The listeners of one window's current document: event name -> listener ids of the page.
using EventListeners = std::map<std::string, std::set<std::uint64_t>>;

// Answers a call of the listen or unlisten command against `listeners`; false for any other
// command, which is left unanswered.
bool handle_event_command(Invoke& call, EventListeners& listeners);

}  // namespace wv
