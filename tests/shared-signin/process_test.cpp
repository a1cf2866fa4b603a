#include "shared-signin/src/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "tests/shared-signin/test_support.h"

namespace vesko::signin {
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
  auto child = test::run({"sh", "-c", "grep SigIgn /proc/self/status"});
  ASSERT_EQ(child.exit_code, 0);
  const auto mask = std::stoull(child.out.substr(child.out.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ULL << (13 - 1)), 0u) << child.out;
}

}  // namespace
}  // namespace vesko::signin
