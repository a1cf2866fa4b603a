// The child processes of the load tests, which the tests SIGKILL at random points.
//   storm_child lock DIR BOARD INDEX ROUNDS   take and release the device lock ROUNDS times
//   storm_child stamp DIR FIRST               write the stamps FIRST, FIRST+1, ... until killed
// The lock mode reports through BOARD, a file shared with the test (see storm_board.h).
// Exit codes: 0 done, 1 the lock was not had within a minute, 3 another holder held it at the
// same time, 4 its own lock file was removed or replaced while it held it, 2 usage.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "shared-signin/device_lock.h"
#include "shared-signin/signout_stamp.h"
#include "tests/load/storm_board.h"

using namespace vesko::signin;

namespace {

bool still_ours(const std::filesystem::path& path, ino_t ino) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || st.st_ino != ino) return false;
  char buf[32] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  return n > 0 &&
         std::string(buf, static_cast<std::size_t>(n)) == std::to_string(::getpid()) + "\n";
}

int lock_rounds(const char* dir, const char* board_path, int index, int rounds) {
  auto* board = vesko::test::StormBoard::map(board_path);
  if (!board) return 2;
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  for (int round = 0; round < rounds; ++round) {
    auto lock = acquire_device_lock(dir, std::chrono::seconds(60));
    if (!lock) return 1;
    struct stat st {};
    if (::lstat(lock->path().c_str(), &st) != 0) return 4;
    board->holder[index].store(::getpid());
    for (int other = 0; other < vesko::test::StormBoard::kSlots; ++other) {
      if (other != index && board->holder[other].load() != 0) return 3;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    if (!still_ours(lock->path(), st.st_ino)) return 4;
    board->holder[index].store(0);
    board->holds.fetch_add(1);
    board->done[index].fetch_add(1);
    release_device_lock(*lock);
  }
  return 0;
}

int stamp_forever(const char* dir, long long first) {
  for (long long stamp = first;; ++stamp) {
    if (!write_signed_out_at(dir, stamp)) return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "lock") == 0) {
    return lock_rounds(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  }
  if (argc == 4 && std::strcmp(argv[1], "stamp") == 0) {
    return stamp_forever(argv[2], std::atoll(argv[3]));
  }
  std::fputs("usage: storm_child lock DIR BOARD INDEX ROUNDS | stamp DIR FIRST\n", stderr);
  return 2;
}
