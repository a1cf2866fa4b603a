#include "src/main/sigpipe.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/glib_ptr.h"

namespace vesko::shell {
namespace {

TEST(Process, WriteToAClosedPipeIsAnErrorAndChildrenGetTheDefaultBack) {
  ignore_sigpipe();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  EXPECT_EQ(::write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE) << "and the process is still alive";
  ::close(fds[1]);

  // GLib's spawn resets the disposition in the child: bit 13 (SIGPIPE) of SigIgn.
  const gchar* argv[] = {"sh", "-c", "grep SigIgn /proc/self/status", nullptr};
  gchar* raw_out = nullptr;
  gint status = 0;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                           nullptr, nullptr, &raw_out, nullptr, &status, nullptr));
  GCharPtr owned(raw_out);
  ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
  const std::string out = raw_out;
  const auto mask = std::stoull(out.substr(out.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ULL << (13 - 1)), 0u) << out;
}

}  // namespace
}  // namespace vesko::shell
