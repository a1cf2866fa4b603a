#include "src/main/child_process.h"

#include <glib.h>

#include "common/glib_ptr.h"
#include "webview/main_thread.h"

namespace vesko::shell {
namespace {

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

GSpawnFlags flags_for(ChildStreams streams) {
  int flags = G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN;
  if (streams == ChildStreams::OutputToNull) {
    flags |= G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL;
  }
  return GSpawnFlags(flags);
}

}  // namespace

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                ChildStreams streams) {
  g_assert(wv::is_main_thread());
  auto args = c_argv(argv);
  GPid pid = 0;
  GErrorOut error;
  if (!g_spawn_async(nullptr, args.data(), nullptr,
                     GSpawnFlags(flags_for(streams) | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                     &pid, error.out())) {
    return std::unexpected(error.message());
  }
  // The watch waits for the child on the main loop and releases it when it ends.
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return {};
}

std::expected<bool, std::string> spawn_and_wait(const std::vector<std::string>& argv,
                                                ChildStreams streams) {
  auto args = c_argv(argv);
  gint status = 0;
  GErrorOut error;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, flags_for(streams), nullptr, nullptr, nullptr,
                    nullptr, &status, error.out())) {
    return std::unexpected(error.message());
  }
  return g_spawn_check_wait_status(status, nullptr) != FALSE;
}

}  // namespace vesko::shell
