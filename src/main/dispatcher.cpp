#include "src/main/dispatcher.h"

#include <array>
#include <string_view>

#include "src/main/gate.h"
#include "src/signin/commands.h"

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
