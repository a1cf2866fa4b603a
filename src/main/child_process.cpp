#include "src/main/child_process.h"

#include <glib.h>
#include <sys/wait.h>

#include "common/glib_ptr.h"

namespace vesko::shell {
namespace {

// The checked file appears in the child under this number and runs from there.
constexpr int kExecTargetFd = 3;
constexpr char kExecPath[] = "/proc/self/fd/3";

struct Prepared {
  std::vector<std::string> args;
  std::vector<char*> argv;
  GSpawnFlags flags;
};

Prepared prepare(const ChildSpec& child, GSpawnFlags base) {
  Prepared p{{}, {}, base};
  if (child.exec_fd) {
    // argv[0] is the file to run, the rest is the child's own argv, its name included.
    p.args.push_back(kExecPath);
    p.flags = GSpawnFlags(p.flags | G_SPAWN_FILE_AND_ARGV_ZERO);
  } else if (child.argv.empty() || child.argv[0].find('/') == std::string::npos) {
    p.flags = GSpawnFlags(p.flags | G_SPAWN_SEARCH_PATH);
  }
  p.args.insert(p.args.end(), child.argv.begin(), child.argv.end());
  for (auto& a : p.args) p.argv.push_back(a.data());
  p.argv.push_back(nullptr);
  if (child.streams == ChildStreams::OutputToDevNull) {
    p.flags = GSpawnFlags(p.flags | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  }
  return p;
}

// GLib names the file it ran; a checked file runs as /proc/self/fd/3, which means nothing to
// a reader, so the message names the program instead.
std::string start_error(const ChildSpec& child, const GError* error) {
  std::string text = error ? error->message : "failed to start the child";
  if (child.exec_fd && !child.argv.empty()) {
    for (auto at = text.find(kExecPath); at != std::string::npos;
         at = text.find(kExecPath, at + child.argv[0].size())) {
      text.replace(at, sizeof kExecPath - 1, child.argv[0]);
    }
  }
  return text;
}

}  // namespace

std::expected<void, std::string> spawn_detached(const ChildSpec& child) {
  // Without G_SPAWN_DO_NOT_REAP_CHILD, GLib starts the child through an intermediate process
  // that it reaps at once; the child then belongs to init, which reaps it in turn.
  Prepared p = prepare(child, GSpawnFlags(G_SPAWN_CHILD_INHERITS_STDIN));
  GErrorOut err;
  int source = child.exec_fd.value_or(-1);
  int target = kExecTargetFd;
  gboolean ok = g_spawn_async_with_pipes_and_fds(
      nullptr, p.argv.data(), nullptr, p.flags, nullptr, nullptr, -1, -1, -1,
      child.exec_fd ? &source : nullptr, child.exec_fd ? &target : nullptr, child.exec_fd ? 1 : 0,
      nullptr, nullptr, nullptr, nullptr, err.out());
  if (!ok) return std::unexpected(start_error(child, err.get()));
  return {};
}

std::expected<int, std::string> spawn_and_wait(const ChildSpec& child) {
  Prepared p = prepare(child, GSpawnFlags(G_SPAWN_CHILD_INHERITS_STDIN));
  GErrorOut err;
  int status = 0;
  if (!g_spawn_sync(nullptr, p.argv.data(), nullptr, p.flags, nullptr, nullptr, nullptr, nullptr,
                    &status, err.out())) {
    return std::unexpected(start_error(child, err.get()));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

}  // namespace vesko::shell
