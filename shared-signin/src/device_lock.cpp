#include "shared-signin/src/device_lock.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "shared-signin/src/signin_dir.h"

namespace vesko::signin {
namespace {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

__int128 to_ns(const timespec& t) {
  return static_cast<__int128>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Stealing and releasing hold flock on the directory itself for the few system
// calls between checking which file "device.lock" is and removing it. Creators
// need no guard (their exclusive create is atomic); the guard only keeps one of our
// stealers from removing a fresh lock that another has just made, and a release from
// removing a lock that a stealer has just replaced. Other applications ignore it.
class DirGuard {
 public:
  explicit DirGuard(int dir_fd, bool wait) : fd_(dir_fd) {
    for (int i = 0;; ++i) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        locked_ = true;
        return;
      }
      if (errno != EWOULDBLOCK || !wait || i >= 200) return;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  ~DirGuard() {
    if (locked_) ::flock(fd_, LOCK_UN);
  }
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

enum class StaleStep { removed, held, failed };

// Removes the lock file when it is stale, without ever removing a fresh one: the
// file is renamed aside first and removed only when it is still the file that was
// judged stale; otherwise it is put back.
StaleStep remove_if_stale(int dir_fd) {
  struct stat judged {};
  if (::fstatat(dir_fd, kLockFileName, &judged, AT_SYMLINK_NOFOLLOW) != 0) return StaleStep::held;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (!lock_is_stale(judged.st_mtim, now)) return StaleStep::held;

  DirGuard guard(dir_fd, /*wait=*/false);
  if (!guard.locked()) return StaleStep::held;  // another of us is stealing it right now

  static std::atomic<unsigned> counter{0};
  std::string aside = std::string(kLockFileName) + ".stale-" + std::to_string(::getpid()) + "-" +
                      std::to_string(counter.fetch_add(1));
  if (::renameat(dir_fd, kLockFileName, dir_fd, aside.c_str()) != 0) return StaleStep::failed;
  struct stat moved {};
  bool is_judged = ::fstatat(dir_fd, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
                   same_file(moved, judged);
  if (is_judged) {
    ::unlinkat(dir_fd, aside.c_str(), 0);
    return StaleStep::removed;
  }
  // Not the file judged stale: somebody made a fresh lock meanwhile. Put it back
  // unless yet another lock exists by now.
  if (::renameat2(dir_fd, aside.c_str(), dir_fd, kLockFileName, RENAME_NOREPLACE) != 0) {
    ::unlinkat(dir_fd, aside.c_str(), 0);
  }
  return StaleStep::held;
}

}  // namespace

bool lock_is_stale(const timespec& mtime, const timespec& now) {
  using namespace std::chrono;
  const __int128 limit = duration_cast<nanoseconds>(kLockStaleAfter).count();
  return to_ns(now) - to_ns(mtime) > limit;
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)),
      held_(std::exchange(other.held_, false)),
      dir_fd_(std::move(other.dir_fd_)),
      file_fd_(std::move(other.file_fd_)),
      dev_(other.dev_),
      ino_(other.ino_) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release_device_lock(*this);
    path_ = std::move(other.path_);
    held_ = std::exchange(other.held_, false);
    dir_fd_ = std::move(other.dir_fd_);
    file_fd_ = std::move(other.file_fd_);
    dev_ = other.dev_;
    ino_ = other.ino_;
  }
  return *this;
}

std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                         std::chrono::nanoseconds timeout) {
  auto dir_fd = open_signin_dir(dir, DirOpen::create_private);
  if (!dir_fd) return std::unexpected(LockError{LockError::Io, std::move(dir_fd).error()});

  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    UniqueFd fd(::openat(dir_fd->get(), kLockFileName,
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd) {
      std::string pid_line = std::to_string(::getpid()) + "\n";
      [[maybe_unused]] ssize_t n = ::write(fd.get(), pid_line.data(), pid_line.size());
      struct stat st {};
      ::fstat(fd.get(), &st);
      DeviceLock lock;
      lock.path_ = dir / kLockFileName;
      lock.held_ = true;
      lock.dir_fd_ = std::move(*dir_fd);
      lock.file_fd_ = std::move(fd);
      lock.dev_ = st.st_dev;
      lock.ino_ = st.st_ino;
      return lock;
    }
    if (errno != EEXIST) return std::unexpected(LockError{LockError::Io, os_error_text(errno)});

    // A failed removal falls through to the wait, so an unremovable stale lock
    // cannot make this loop spin.
    if (remove_if_stale(dir_fd->get()) == StaleStep::removed) continue;

    if (std::chrono::steady_clock::now() - start >= timeout) {
      return std::unexpected(LockError{LockError::Timeout, {}});
    }
    std::this_thread::sleep_for(kLockRetryPause);
  }
}

void release_device_lock(DeviceLock& lock) {
  if (!lock.held_) return;
  lock.held_ = false;
  const int dir_fd = lock.dir_fd_.get();
  DirGuard guard(dir_fd, /*wait=*/true);
  struct stat st {};
  // Only the file this holder created: after a steal the name belongs to another.
  if (::fstatat(dir_fd, kLockFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == lock.dev_ &&
      st.st_ino == lock.ino_) {
    ::unlinkat(dir_fd, kLockFileName, 0);
  }
  lock.file_fd_.reset();
  lock.dir_fd_.reset();
}

}  // namespace vesko::signin
