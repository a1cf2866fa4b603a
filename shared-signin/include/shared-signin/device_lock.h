#pragma once
// The device lock: "device.lock" in the sign-in directory serialises every change
// of the shared sign-in across processes and across the maker's applications.
// Protocol shared with them: exclusive create, the holder's pid and a line feed,
// stale 20 s after its modification time, removed by unlink.
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "shared-signin/unique_fd.h"

namespace vesko::signin {

inline constexpr char kLockFileName[] = "device.lock";
inline constexpr std::chrono::seconds kLockStaleAfter{20};
inline constexpr std::chrono::milliseconds kLockRetryPause{40};

class DeviceLock;
void release_device_lock(DeviceLock& lock);

// A held device lock. Releasing happens in release_device_lock, and at the latest
// when the owner goes away.
class DeviceLock {
 public:
  DeviceLock() = default;
  DeviceLock(DeviceLock&& other) noexcept = default;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  ~DeviceLock() { release_device_lock(*this); }

  const std::filesystem::path& path() const { return path_; }
  bool held() const { return static_cast<bool>(file_fd_); }
  // The sign-in directory that holds the lock, opened and checked (open_signin_dir) when the
  // lock was taken, so the locked work reaches the same directory without reopening it by
  // path. Valid while the lock is held.
  int dir_fd() const { return dir_fd_.get(); }

 private:
  friend std::expected<DeviceLock, struct LockError> acquire_device_lock(
      const std::filesystem::path& dir, std::chrono::nanoseconds timeout);
  friend void release_device_lock(DeviceLock& lock);

  std::filesystem::path path_;
  UniqueFd dir_fd_;
  // The file this holder created, open exactly while the lock is held, so that its
  // inode number cannot be reused by another lock file: release removes the name
  // only while it is this one.
  UniqueFd file_fd_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

struct LockError {
  enum Kind : std::uint8_t {
    Timeout,  // held by somebody else for the whole wait
    Io,       // an I/O failure or an unsafe directory; `text` says which
  };
  Kind kind = Io;
  std::string text;
};

std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                         std::chrono::nanoseconds timeout);

// True when a lock file last modified at `mtime` is stale at wall-clock `now`:
// strictly more than 20 s old; a modification time in the future is never stale.
bool lock_is_stale(const timespec& mtime, const timespec& now);

// The steps of stealing a stale lock, open to the tests.
namespace lock_detail {

enum class StaleStep : std::uint8_t { removed, held, failed };

// Removes "device.lock" in `dir_fd` when it is still the file that was judged stale
// (`judged` is its metadata then); any other file there counts as held and is left
// in place. `failed`: it could not be removed.
StaleStep remove_judged_stale(int dir_fd, const struct stat& judged);

// Moves the file `aside` back to "device.lock" unless a file of that name exists by
// now. Never removes either file; false when it is left aside.
bool put_back(int dir_fd, const std::string& aside);

}  // namespace lock_detail

}  // namespace vesko::signin
