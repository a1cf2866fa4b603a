// The device lock under a storm: 8 processes take and release it 200 times each, starting from
// a stale lock, while holders and waiters are SIGKILLed at random points. Never two holders at
// once, never a holder's lock file removed or replaced under it.
//
// A killed holder leaves its lock behind, which blocks everyone for 20 s. The test stands in
// for those 20 s: once the killed process is reaped and no live racer has the file open, it
// backdates the orphan, and the racers steal it as stale.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shared-signin/device_lock.h"
#include "tests/load/storm_board.h"
#include "tests/shared-signin/test_support.h"

extern char** environ;

namespace vesko::signin {
namespace {

using namespace std::chrono_literals;
using vesko::test::StormBoard;

constexpr int kRacers = 8;
constexpr int kRounds = 200;
constexpr int kKills = 60;

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

int exit_code(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// True when `pid` has the file (dev, ino) open.
bool has_open(pid_t pid, const struct stat& file) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = ::readdir(dir)) {
    struct stat st {};
    if (e->d_name[0] != '.' && ::stat((fds + "/" + e->d_name).c_str(), &st) == 0 &&
        st.st_dev == file.st_dev && st.st_ino == file.st_ino) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

struct Racer {
  pid_t pid = -1;
  int slot = 0;
};

bool no_racer_has_open(const std::vector<Racer>& racers, const struct stat& file) {
  return std::none_of(racers.begin(), racers.end(),
                      [&](const Racer& r) { return has_open(r.pid, file); });
}

constexpr auto kBackdate = 60s;

// The 20 s that a killed holder's lock blocks everyone, passed at once.
bool backdate(const std::filesystem::path& file) {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  t.tv_sec -= kBackdate.count();
  timespec both[2] = {t, t};
  return ::utimensat(AT_FDCWD, file.c_str(), both, AT_SYMLINK_NOFOLLOW) == 0;
}

bool backdated(const struct stat& file) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - file.st_mtim.tv_sec > kLockStaleAfter.count();
}

TEST(DeviceLockStorm, KilledHoldersNeverLetTwoHoldAtOnce) {
  test::TempDir dir;
  const auto lock_dir = dir / "signin";
  const auto lock_file = lock_dir / kLockFileName;
  const std::string board_path = dir / "board";
  auto* board = StormBoard::map(board_path.c_str());
  ASSERT_NE(board, nullptr);
  std::filesystem::create_directory(lock_dir);
  ::chmod(lock_dir.c_str(), 0700);
  test::write_file(lock_file, "1\n");
  ASSERT_TRUE(backdate(lock_file));

  const std::string program = VESKO_STORM_CHILD;
  auto start = [&](int slot) {
    const int left = kRounds - board->done[slot].load();
    return Racer{spawn({program, "lock", lock_dir.string(), board_path, std::to_string(slot),
                        std::to_string(left)}),
                 slot};
  };
  std::vector<Racer> racers;
  for (int slot = 0; slot < kRacers; ++slot) racers.push_back(start(slot));

  std::mt19937 random(12345);
  int kills = 0, killed_holders = 0, orphans = 0;
  while (!racers.empty()) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    // Racers that ended by themselves.
    for (auto it = racers.begin(); it != racers.end();) {
      int status = 0;
      if (::waitpid(it->pid, &status, WNOHANG) == it->pid) {
        EXPECT_EQ(exit_code(status), 0)
            << "racer " << it->slot << ": 3 is two holders, 4 a lock removed under its holder";
        it = racers.erase(it);
      } else {
        ++it;
      }
    }
    if (racers.empty() || kills >= kKills) continue;

    Racer victim = racers[random() % racers.size()];
    ::kill(victim.pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(victim.pid, &status, 0), victim.pid);
    std::erase_if(racers, [&](const Racer& r) { return r.pid == victim.pid; });
    ++kills;
    if (WIFEXITED(status)) {  // it ended before the signal came
      EXPECT_EQ(WEXITSTATUS(status), 0) << "racer " << victim.slot;
    } else {
      const bool held = board->holder[victim.slot].exchange(0) == victim.pid;
      // What it may have left: its lock, now an orphan that no live racer has open. A lock
      // backdated before is no new orphan: a racer may take it any moment.
      struct stat st {};
      bool orphan =
          ::lstat(lock_file.c_str(), &st) == 0 && !backdated(st) && no_racer_has_open(racers, st);
      if (orphan) {
        // A racer between creating the file and holding its descriptor shows none yet.
        std::this_thread::sleep_for(20ms);
        struct stat again {};
        orphan = ::lstat(lock_file.c_str(), &again) == 0 && again.st_ino == st.st_ino &&
                 no_racer_has_open(racers, st);
      }
      if (held) {
        ++killed_holders;
        EXPECT_TRUE(orphan) << "the lock of a holder killed while holding is gone or not its own";
      }
      if (orphan) {
        ++orphans;
        EXPECT_TRUE(backdate(lock_file)) << "a fresh orphan was removed: nobody may take it yet";
      }
    }
    if (board->done[victim.slot].load() < kRounds) racers.push_back(start(victim.slot));
  }

  EXPECT_EQ(board->holds.load(), kRacers * kRounds);
  EXPECT_GT(killed_holders, 0) << "no kill hit a holder: the storm proved little";
  std::printf("[ storm ] %d kills, %d of holders, %d orphaned locks backdated, %d holds\n", kills,
              killed_holders, orphans, board->holds.load());
  // The last orphan, if any, is stale by now: the next acquirer takes it at once.
  auto after = acquire_device_lock(lock_dir, 0ns);
  EXPECT_TRUE(after) << "the storm left a lock that is not stale";
  if (after) release_device_lock(*after);
  EXPECT_FALSE(std::filesystem::exists(lock_file));
  ::munmap(board, sizeof(StormBoard));
}

}  // namespace
}  // namespace vesko::signin
