#include "src/main/dispatcher.h"

#include <array>
#include <string_view>

#include "src/main/download_slots.h"
#include "src/main/gate.h"
#include "src/signin/commands.h"
#include "src/main/update_install.h"
#include "src/palwen/install.h"
#include "src/palwen/launch.h"
#include "src/palwen/listing.h"
#include "src/main/tts.h"
#include "src/main/window_commands.h"

namespace vesko::shell {
namespace {

using SyncBody = wv::CommandResult (*)(wv::Application&, const wv::Invoke&);

enum class Runs { MainThread, AsyncRuntime };

struct Command {
  std::string_view name;
  Runs runs;
  SyncBody body;
};

// Every command of the shell. Selection narrows by length, then compares bytes.
constexpr std::array kCommands = {
    Command{"vesko_gate_open", Runs::MainThread, gate_show},
    Command{"vesko_gate_show", Runs::MainThread, gate_show},
    Command{"vesko_app_ready", Runs::MainThread, app_ready},
    Command{"vesko_signin_state", Runs::MainThread, signin::signin_state},
    Command{"vesko_signin_mint", Runs::AsyncRuntime, signin::signin_mint},
    Command{"vesko_signin_share", Runs::AsyncRuntime, signin::signin_share},
    Command{"vesko_signin_forget", Runs::AsyncRuntime, signin::signin_forget},
    Command{"vesko_signin_forget_here", Runs::AsyncRuntime, signin::signin_forget_here},
    Command{"vesko_update_begin", Runs::MainThread, update_begin},
    Command{"vesko_update_chunk", Runs::MainThread, update_chunk},
    Command{"vesko_update_install", Runs::MainThread, update_install},
    Command{"vesko_palwen_begin", Runs::MainThread, palwen_begin},
    Command{"vesko_palwen_chunk", Runs::MainThread, palwen_chunk},
    Command{"vesko_palwen_cancel", Runs::MainThread, palwen_cancel},
    Command{"vesko_palwen_install", Runs::AsyncRuntime, palwen::palwen_install},
    Command{"vesko_palwen_installed", Runs::AsyncRuntime, palwen::palwen_installed},
    Command{"vesko_palwen_launch", Runs::MainThread, palwen::palwen_launch},
    Command{"tts_stop", Runs::MainThread, tts_stop},
    Command{"tts_speak", Runs::MainThread, tts_speak},
    Command{"tts_available", Runs::MainThread, tts_available},
    Command{"vesko_window_ctl", Runs::AsyncRuntime, window_ctl},
    Command{"vesko_open_window", Runs::AsyncRuntime, open_window},
    Command{"vesko_open_app_window", Runs::MainThread, open_app_window},
};

const Command* select(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.name.size() == name.size() && c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace

bool has_command(std::string_view name) {
  return select(name) != nullptr;
}

bool dispatch_command(wv::Application& app, wv::Invoke& call) {
  const Command* command = select(call.command);
  if (!command) return false;
  if (command->runs == Runs::MainThread) {
    call.resolver.resolve(command->body(app, call));
    return true;
  }
  // The whole call moves into the task; it answers from a worker thread later.
  auto owned = std::make_shared<wv::Invoke>(std::move(call));
  app.runtime().spawn(
      [&app, body = command->body, owned] { owned->resolver.resolve(body(app, *owned)); });
  return true;
}

}  // namespace vesko::shell
