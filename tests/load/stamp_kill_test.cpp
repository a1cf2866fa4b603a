// The sign-out stamp's writer SIGKILLed at random points of its writes, 200 times: the file on
// disk is always a whole stamp that it wrote, never partial or missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "shared-signin/signout_stamp.h"
#include "tests/shared-signin/test_support.h"

extern char** environ;

namespace vesko::signin {
namespace {

TEST(SignoutStampKill, KilledWriterLeavesTheOldStampOrTheNew) {
  test::TempDir dir;
  ASSERT_TRUE(write_signed_out_at(dir.path(), 1));
  const std::string program = VESKO_STORM_CHILD;
  std::mt19937 random(4242);
  long long last = 1;  // the stamp on disk before this writer started
  long long writes = 0;
  for (int kill = 0; kill < 200; ++kill) {
    const long long first = last + 1;
    std::string first_text = std::to_string(first);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("stamp"),
                    const_cast<char*>(dir.path().c_str()), first_text.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    // Once it has replaced the stamp at least once, at a random point of a later write.
    for (int i = 0; i < 10000 && read_signed_out_at(dir.path()) == last; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;

    const std::string content = test::read_file(dir / kStampFileName);
    ASSERT_FALSE(content.empty()) << "kill " << kill << ": the stamp is gone or empty";
    ASSERT_EQ(content.back(), '\n') << "kill " << kill << ": a partial stamp: " << content;
    const long long on_disk = std::stoll(content);
    ASSERT_EQ(content, std::to_string(on_disk) + "\n") << "kill " << kill;
    ASSERT_GE(on_disk, first) << "kill " << kill << ": not a stamp this writer wrote";
    EXPECT_EQ(read_signed_out_at(dir.path()), on_disk);
    writes += on_disk - last;
    last = on_disk;
  }
  // Left-over temporary files of killed writers are counted, not failed: they never take the
  // stamp's name.
  int temporaries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (e.path().filename() != kStampFileName) ++temporaries;
  }
  std::printf("[ stamp ] 200 kills over %lld writes, %d temporary files left\n", writes,
              temporaries);
}

}  // namespace
}  // namespace vesko::signin
