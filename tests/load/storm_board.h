#pragma once
// What the lock storm's processes share: a file mapped into each of them.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace vesko::test {

struct StormBoard {
  static constexpr int kSlots = 16;
  std::atomic<std::int32_t> holder[kSlots];  // the pid of the racer in that slot while it holds
  std::atomic<std::int32_t> done[kSlots];    // rounds finished by the racers of that slot
  std::atomic<std::int32_t> holds;           // rounds finished by all

  // Maps the board file, made zero-filled (and sized) when it is new. Null on failure.
  static StormBoard* map(const char* path) {
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    if (::ftruncate(fd, sizeof(StormBoard)) != 0) {
      ::close(fd);
      return nullptr;
    }
    void* p = ::mmap(nullptr, sizeof(StormBoard), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<StormBoard*>(p);
  }
};
static_assert(std::atomic<std::int32_t>::is_always_lock_free, "shared between processes");

}  // namespace vesko::test
