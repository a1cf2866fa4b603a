#include "shared-signin/signout_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <limits>

#include "common/unicode_text.h"
#include "shared-signin/signin_dir.h"
#include "shared-signin/src/os_error.h"

namespace vesko::signin {
namespace {

// A valid stamp is at most 21 bytes; anything far longer is not a stamp.
constexpr std::size_t kMaxStampFileBytes = 4096;

}  // namespace

std::int64_t parse_signed_out_at(std::string_view content) {
  if (!valid_utf8(content)) return 0;
  std::string_view text = trim_white_space(content);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return 0;
  }
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
  auto dir_fd = open_signin_dir(dir, DirOpen::existing);
  if (!dir_fd) return 0;
  return read_signed_out_at(dir_fd->get());
}

std::int64_t read_signed_out_at(int dir_fd) {
  // O_NONBLOCK: a FIFO planted under the name must not hang the reader.
  UniqueFd fd(
      ::openat(dir_fd, kStampFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return 0;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  char buf[kMaxStampFileBytes + 1];
  std::size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = ::read(fd.get(), buf + got, sizeof buf - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxStampFileBytes) return 0;
  return parse_signed_out_at(std::string_view(buf, got));
}

std::int64_t next_signed_out_at(std::int64_t on_disk, std::int64_t now) {
  const std::int64_t after_disk =
      on_disk == std::numeric_limits<std::int64_t>::max() ? on_disk : on_disk + 1;
  return std::max(now, after_disk);
}

std::expected<void, std::string> write_signed_out_at(const std::filesystem::path& dir,
                                                     std::int64_t stamp) {
  auto dir_fd = open_signin_dir(dir, DirOpen::existing);
  if (!dir_fd) return std::unexpected(std::move(dir_fd).error());
  return write_signed_out_at(dir_fd->get(), stamp);
}

std::expected<void, std::string> write_signed_out_at(int dir_fd, std::int64_t stamp) {
  static std::atomic<unsigned> counter{0};
  const std::string temp = std::string(".") + kStampFileName + ".tmp-" +
                           std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  UniqueFd fd(
      ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return std::unexpected("cannot create the stamp: " + os_error_text(errno));
  const std::string line = std::to_string(stamp) + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd.get(), line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::unlinkat(dir_fd, temp.c_str(), 0);
      return std::unexpected("cannot write the stamp: " + os_error_text(err));
    }
    done += static_cast<std::size_t>(n);
  }
  fd.reset();
  if (::renameat(dir_fd, temp.c_str(), dir_fd, kStampFileName) != 0) {
    const int err = errno;
    ::unlinkat(dir_fd, temp.c_str(), 0);
    return std::unexpected("cannot replace the stamp: " + os_error_text(err));
  }
  return {};
}

}  // namespace vesko::signin
