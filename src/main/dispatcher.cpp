#include "src/main/dispatcher.h"

#include <array>
#include <string_view>

#include "src/main/download_slots.h"
#include "src/main/gate.h"
#include "src/main/update_install.h"
#include "src/palwen/install.h"
#include "src/palwen/launch.h"
#include "src/palwen/listing.h"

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
    Command{"vesko_update_begin", Runs::MainThread, update_begin},
    Command{"vesko_update_chunk", Runs::MainThread, update_chunk},
    Command{"vesko_update_install", Runs::MainThread, update_install},
    Command{"vesko_palwen_begin", Runs::MainThread, palwen_begin},
    Command{"vesko_palwen_chunk", Runs::MainThread, palwen_chunk},
    Command{"vesko_palwen_cancel", Runs::MainThread, palwen_cancel},
    Command{"vesko_palwen_install", Runs::AsyncRuntime, palwen::palwen_install},
    Command{"vesko_palwen_installed", Runs::AsyncRuntime, palwen::palwen_installed},
    Command{"vesko_palwen_launch", Runs::MainThread, palwen::palwen_launch},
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
