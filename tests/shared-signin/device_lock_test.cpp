#include "shared-signin/device_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "tests/shared-signin/test_support.h"

namespace vesko::signin {
namespace {

using namespace std::chrono_literals;
using test::Clock;
using test::seconds_since;

// Starts the helper and waits until it holds the lock.
std::unique_ptr<test::Child> start_holder(const std::filesystem::path& dir) {
  auto holder = std::make_unique<test::Child>(
      std::vector<std::string>{test::lock_holder_program(), "hold", dir.string()});
  EXPECT_EQ(holder->read_line(), "held");
  return holder;
}

TEST(DeviceLock, StalenessBoundary) {
  struct Row {
    const char* name;
    std::chrono::nanoseconds age;
    bool stale;
  };
  const Row rows[] = {
      {"fresh", 0ns, false},
      {"exactly 20 s is not stale", 20s, false},
      {"20 s and one nanosecond is", 20s + 1ns, true},
      {"an hour", 3600s, true},
      {"in the future", -5s, false},
  };
  const timespec now{1'700'000'000, 500'000'000};
  for (const auto& row : rows) {
    const long long ns = 1'700'000'000'500'000'000LL - row.age.count();
    const timespec mtime{static_cast<time_t>(ns / 1'000'000'000),
                         static_cast<long>(ns % 1'000'000'000)};
    EXPECT_EQ(lock_is_stale(mtime, now), row.stale) << row.name;
  }
}

TEST(DeviceLock, FileHoldsThePidAndGoesOnRelease) {
  test::TempDir dir;
  auto lock = acquire_device_lock(dir.path(), 3s);
  ASSERT_TRUE(lock) << lock.error().text;
  EXPECT_TRUE(lock->held());
  EXPECT_EQ(lock->path(), dir / kLockFileName);
  EXPECT_EQ(test::read_file(dir / kLockFileName), std::to_string(::getpid()) + "\n");

  // The same process waits like any other.
  auto second = acquire_device_lock(dir.path(), 0ns);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, LockError::Timeout);

  release_device_lock(*lock);
  EXPECT_FALSE(lock->held());
  EXPECT_FALSE(std::filesystem::exists(dir / kLockFileName));
  release_device_lock(*lock);  // a second release does nothing

  {
    auto scoped = acquire_device_lock(dir.path(), 0ns);
    ASSERT_TRUE(scoped);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / kLockFileName)) << "released by its owner";
}

TEST(DeviceLock, MovedLockIsReleasedOnceByItsNewOwner) {
  test::TempDir first_dir, second_dir;
  auto first = acquire_device_lock(first_dir.path(), 0ns);
  auto second = acquire_device_lock(second_dir.path(), 0ns);
  ASSERT_TRUE(first && second);
  {
    DeviceLock moved(std::move(*first));
    EXPECT_FALSE(first->held()) << "the moved-from lock holds nothing";
    EXPECT_TRUE(moved.held());
    release_device_lock(*first);  // does nothing
    EXPECT_TRUE(std::filesystem::exists(first_dir / kLockFileName));

    moved = std::move(*second);  // the lock it held is released first
    EXPECT_FALSE(std::filesystem::exists(first_dir / kLockFileName));
    EXPECT_FALSE(second->held());
    EXPECT_TRUE(moved.held());
    EXPECT_EQ(moved.path(), second_dir / kLockFileName);
    EXPECT_TRUE(std::filesystem::exists(second_dir / kLockFileName));
  }
  EXPECT_FALSE(std::filesystem::exists(second_dir / kLockFileName)) << "released by its new owner";
}

TEST(DeviceLock, LiveHolderMakesContenderTimeOut) {
  test::TempDir dir;
  auto holder = start_holder(dir.path());
  const auto start = Clock::now();
  auto lock = acquire_device_lock(dir.path(), 3s);
  const double waited = seconds_since(start);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Timeout);
  EXPECT_GE(waited, 3.0);
  EXPECT_LT(waited, 3.5);

  holder->write_line("release");
  EXPECT_EQ(holder->wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / kLockFileName));
  EXPECT_TRUE(acquire_device_lock(dir.path(), 0ns));
}

TEST(DeviceLock, KilledHolderBlocksUntilStale) {
  test::TempDir dir;
  auto holder = start_holder(dir.path());
  holder->kill(SIGKILL);
  EXPECT_EQ(holder->wait(), 128 + SIGKILL);
  const auto file = dir / kLockFileName;
  ASSERT_TRUE(std::filesystem::exists(file)) << "a killed holder leaves its lock";

  auto blocked = acquire_device_lock(dir.path(), 200ms);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, LockError::Timeout);

  test::set_mtime_from_now(file, -19s);
  EXPECT_FALSE(acquire_device_lock(dir.path(), 0ns)) << "19 s old is still held";

  test::set_mtime_from_now(file, -21s);
  // No time left at all: the creation after removing a stale lock comes before any
  // time-out check.
  auto lock = acquire_device_lock(dir.path(), 0ns);
  ASSERT_TRUE(lock) << "a stale lock is taken at once: " << lock.error().text;
  EXPECT_EQ(test::read_file(file), std::to_string(::getpid()) + "\n");
  // Nothing of the stale file is left aside.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(DeviceLock, FutureLockIsNeverStaleAndZeroTimeoutTriesOnce) {
  test::TempDir dir;
  test::write_file(dir / kLockFileName, "1\n");
  test::set_mtime_from_now(dir / kLockFileName, 3600s);
  const auto start = Clock::now();
  auto lock = acquire_device_lock(dir.path(), 0ns);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Timeout);
  EXPECT_LT(seconds_since(start), 1.0) << "no wait loop";
}

TEST(DeviceLock, ReleaseLeavesAnotherHoldersLock) {
  test::TempDir dir;
  const auto file = dir / kLockFileName;
  auto lock = acquire_device_lock(dir.path(), 0ns);
  ASSERT_TRUE(lock);
  // Another application judged ours stale, removed it and made its own.
  std::filesystem::remove(file);
  test::write_file(file, "4242\n");
  release_device_lock(*lock);
  EXPECT_FALSE(lock->held());
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(test::read_file(file), "4242\n");
}

// Takes the directory guard that our stealers and releasers use, as a stalled one would.
class GuardHeld {
 public:
  explicit GuardHeld(const std::filesystem::path& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_.get(), LOCK_EX), 0);
  }

 private:
  UniqueFd fd_;
};

TEST(DeviceLock, ReleaseWithoutTheGuardStillRemovesOnlyItsOwnLock) {
  test::TempDir dir;
  const auto file = dir / kLockFileName;
  auto lock = acquire_device_lock(dir.path(), 0ns);
  ASSERT_TRUE(lock);
  {
    GuardHeld stalled(dir.path());
    release_device_lock(*lock);
  }
  EXPECT_FALSE(std::filesystem::exists(file));

  auto stolen = acquire_device_lock(dir.path(), 0ns);
  ASSERT_TRUE(stolen);
  std::filesystem::remove(file);
  test::write_file(file, "4242\n");
  {
    GuardHeld stalled(dir.path());
    release_device_lock(*stolen);
  }
  EXPECT_EQ(test::read_file(file), "4242\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "nothing left aside";
}

std::string ctime_of(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return "missing";
  return std::to_string(st.st_ino) + "@" + std::to_string(st.st_ctim.tv_sec) + "." +
         std::to_string(st.st_ctim.tv_nsec);
}

// A stealer judged a lock stale, and by the time it takes the guard the name may be
// something else. Only the judged file may go; anything else must not even be moved
// (a moved lock leaves the name free for a third process), so its ctime stays.
TEST(DeviceLock, StealRemovesOnlyTheFileJudgedStale) {
  using lock_detail::StaleStep;
  struct Row {
    const char* name;
    void (*meanwhile)(const std::filesystem::path& file);
    StaleStep expected;
    bool file_stays;
  };
  const Row rows[] = {
      {"still the judged file", [](const std::filesystem::path&) {}, StaleStep::removed, false},
      {"already removed by another stealer",
       [](const std::filesystem::path& file) { std::filesystem::remove(file); }, StaleStep::removed,
       false},
      {"replaced by a fresh lock",
       [](const std::filesystem::path& file) {
         std::filesystem::remove(file);
         test::write_file(file, "4242\n");
       },
       StaleStep::held, true},
      {"replaced by another stale file",
       [](const std::filesystem::path& file) {
         std::filesystem::remove(file);
         test::write_file(file, "4242\n");
         test::set_mtime_from_now(file, -30s);
       },
       StaleStep::held, true},
  };
  for (const auto& row : rows) {
    test::TempDir dir;
    const auto file = dir / kLockFileName;
    test::write_file(file, "1\n");
    test::set_mtime_from_now(file, -60s);
    struct stat judged {};
    ASSERT_EQ(::lstat(file.c_str(), &judged), 0);
    row.meanwhile(file);
    const std::string before = ctime_of(file);
    std::this_thread::sleep_for(20ms);  // a rename now would show in the ctime
    UniqueFd dir_fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(lock_detail::remove_judged_stale(dir_fd.get(), judged), row.expected) << row.name;
    if (row.file_stays) {
      EXPECT_EQ(ctime_of(file), before) << row.name << ": never moved, not even for a moment";
      EXPECT_EQ(test::read_file(file), "4242\n") << row.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(file)) << row.name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
              row.file_stays ? 1 : 0)
        << row.name << ": nothing left aside";
  }
}

TEST(DeviceLock, PutBackNeverReplacesOrRemoves) {
  test::TempDir dir;
  const auto file = dir / kLockFileName;
  const auto aside = dir / "aside";
  UniqueFd dir_fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  test::write_file(aside, "1\n");
  test::write_file(file, "2\n");
  EXPECT_FALSE(lock_detail::put_back(dir_fd.get(), "aside")) << "the name is taken";
  EXPECT_EQ(test::read_file(file), "2\n");
  EXPECT_EQ(test::read_file(aside), "1\n") << "left aside, not removed";
  std::filesystem::remove(file);
  EXPECT_TRUE(lock_detail::put_back(dir_fd.get(), "aside"));
  EXPECT_EQ(test::read_file(file), "1\n");
  EXPECT_FALSE(std::filesystem::exists(aside));
}

TEST(DeviceLock, PlantedSymlinkIsNeverFollowed) {
  test::TempDir dir;
  const auto file = dir / kLockFileName;
  const auto target = dir / "precious";
  test::write_file(target, "keep\n");
  std::filesystem::create_symlink(target, file);
  test::set_mtime_from_now(target, -3600s);  // the target's age does not count

  auto fresh = acquire_device_lock(dir.path(), 0ns);
  ASSERT_FALSE(fresh) << "a fresh symlink counts as a held lock";
  EXPECT_EQ(fresh.error().kind, LockError::Timeout);

  test::set_mtime_from_now(file, -60s);
  auto lock = acquire_device_lock(dir.path(), 0ns);
  ASSERT_TRUE(lock) << lock.error().text;
  EXPECT_FALSE(std::filesystem::is_symlink(file)) << "the stale symlink itself was removed";
  EXPECT_EQ(test::read_file(file), std::to_string(::getpid()) + "\n");
  release_device_lock(*lock);
  EXPECT_EQ(test::read_file(target), "keep\n") << "written through nowhere";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(DeviceLock, ManyProcessesRacingFromAStaleLockNeverHoldItTogether) {
  for (int round = 0; round < 3; ++round) {
    test::TempDir dir;
    const auto lock_dir = dir / "signin";
    std::filesystem::create_directory(lock_dir);
    ::chmod(lock_dir.c_str(), 0700);
    test::write_file(lock_dir / kLockFileName, "1\n");
    test::set_mtime_from_now(lock_dir / kLockFileName, -60s);
    const auto mark = dir / "holder";
    const auto go = dir / "go";
    std::vector<std::unique_ptr<test::Child>> racers;
    for (int i = 0; i < 16; ++i) {
      racers.push_back(std::make_unique<test::Child>(
          std::vector<std::string>{test::lock_holder_program(), "race", lock_dir.string(),
                                   mark.string(), go.string(), "20"}));
    }
    std::this_thread::sleep_for(100ms);  // all of them waiting at the gate
    test::write_file(go, "");
    for (auto& racer : racers) {
      EXPECT_EQ(racer->wait(), 0) << "round " << round << ": 3 means two holders at once";
    }
    EXPECT_FALSE(std::filesystem::exists(lock_dir / kLockFileName));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(lock_dir), {}), 0)
        << "nothing left aside";
  }
}

TEST(DeviceLock, LockFileThatCannotBeMadeIsIo) {
  test::TempDir dir;
  test::write_file(dir / "plain-file", "");
  auto lock = acquire_device_lock(dir / "plain-file", 0ns);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Io);
  EXPECT_FALSE(lock.error().text.empty());
}

}  // namespace
}  // namespace vesko::signin
