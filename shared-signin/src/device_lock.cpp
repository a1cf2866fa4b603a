#include "shared-signin/device_lock.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "shared-signin/signin_dir.h"
#include "shared-signin/src/os_error.h"

namespace vesko::signin {
namespace {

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

// A name beside the lock file, unique to this process and call, for moving a lock
// file out of the way before deciding whether to remove it.
std::string aside_name(const char* why) {
  static std::atomic<unsigned> counter{0};
  return std::string(kLockFileName) + "." + why + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1));
}

}  // namespace

namespace lock_detail {

bool put_back(int dir_fd, const std::string& aside) {
  if (::renameat2(dir_fd, aside.c_str(), dir_fd, kLockFileName, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: link() refuses an existing name just as well.
  if (::linkat(dir_fd, aside.c_str(), dir_fd, kLockFileName, 0) != 0) return false;
  ::unlinkat(dir_fd, aside.c_str(), 0);
  return true;
}

StaleStep remove_judged_stale(int dir_fd, const struct stat& judged) {
  DirGuard guard(dir_fd, /*wait=*/false);
  if (!guard.locked()) return StaleStep::held;  // another of us is stealing it right now

  // Between the judgement and the guard another of us may have removed that file and
  // somebody may have made a fresh lock: judge again next time, never move it.
  struct stat current {};
  if (::fstatat(dir_fd, kLockFileName, &current, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? StaleStep::removed : StaleStep::held;
  }
  if (!same_file(current, judged)) return StaleStep::held;

  const std::string aside = aside_name("stale");
  if (::renameat(dir_fd, kLockFileName, dir_fd, aside.c_str()) != 0) {
    return errno == ENOENT ? StaleStep::removed : StaleStep::failed;
  }
  struct stat moved {};
  if (::fstatat(dir_fd, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
      same_file(moved, judged)) {
    ::unlinkat(dir_fd, aside.c_str(), 0);
    return StaleStep::removed;
  }
  // Only a stealer that ignores the guard (another application) can have swapped the
  // file since the check: what was moved is somebody's fresh lock, so it goes back.
  // When yet another lock has taken the name meanwhile it stays aside, never removed.
  put_back(dir_fd, aside);
  return StaleStep::held;
}

}  // namespace lock_detail

namespace {

using lock_detail::StaleStep;

// Removes the lock file when it is stale, without ever removing a fresh one.
StaleStep remove_if_stale(int dir_fd) {
  struct stat judged {};
  if (::fstatat(dir_fd, kLockFileName, &judged, AT_SYMLINK_NOFOLLOW) != 0) return StaleStep::held;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (!lock_is_stale(judged.st_mtim, now)) return StaleStep::held;
  return lock_detail::remove_judged_stale(dir_fd, judged);
}

}  // namespace

bool lock_is_stale(const timespec& mtime, const timespec& now) {
  using namespace std::chrono;
  const __int128 limit = duration_cast<nanoseconds>(kLockStaleAfter).count();
  return to_ns(now) - to_ns(mtime) > limit;
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release_device_lock(*this);
    path_ = std::move(other.path_);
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
  if (!lock.held()) return;
  const int dir_fd = lock.dir_fd_.get();
  {
    // The guard keeps our own stealers away; when one of them stalls, go on without
    // it, since nothing below removes a lock file that is not this holder's.
    DirGuard guard(dir_fd, /*wait=*/true);
    auto ours = [&](const char* name) {
      struct stat st {};
      return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == lock.dev_ &&
             st.st_ino == lock.ino_;
    };
    // After a steal the name belongs to another holder: leave it alone. Otherwise
    // move it aside first, so that a file swapped in since the check is not removed.
    if (ours(kLockFileName)) {
      const std::string aside = aside_name("released");
      if (::renameat(dir_fd, kLockFileName, dir_fd, aside.c_str()) == 0) {
        if (ours(aside.c_str())) {
          ::unlinkat(dir_fd, aside.c_str(), 0);
        } else {
          lock_detail::put_back(dir_fd, aside);
        }
      }
    }
  }
  lock.file_fd_.reset();
  lock.dir_fd_.reset();
}

}  // namespace vesko::signin
