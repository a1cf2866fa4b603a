#include "shared-signin/signin_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/unicode_text.h"
#include "shared-signin/src/os_error.h"

namespace vesko::signin {
namespace {

constexpr char kDirPrefix[] = "vesko-signin-";

const char* env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

std::string errno_text(std::string_view what, const std::filesystem::path& p, int err) {
  return std::string(what) + " " + p.string() + ": " + os_error_text(err);
}

// mkdir -p: parents as 0777 before the umask, the directory itself 0700.
int make_dirs(const std::filesystem::path& dir, mode_t leaf_mode) {
  if (::mkdir(dir.c_str(), leaf_mode) == 0) return 0;
  if (errno == EEXIST) return 0;
  if (errno != ENOENT) return errno;
  std::filesystem::path parent = dir.parent_path();
  if (parent.empty() || parent == dir) return ENOENT;
  if (int err = make_dirs(parent, 0777); err != 0) return err;
  if (::mkdir(dir.c_str(), leaf_mode) == 0 || errno == EEXIST) return 0;
  return errno;
}

}  // namespace

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string signin_dir_name(std::string_view home) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(fnv1a_64(home) & 0xffffffffU));
  return std::string(kDirPrefix) + hex;
}

std::filesystem::path signin_dir() {
  if (const char* explicit_dir = env_nonempty("VESKO_SIGNIN_DIR")) {
    return std::filesystem::path(explicit_dir);
  }
  std::filesystem::path base;
  if (const char* runtime = env_nonempty("XDG_RUNTIME_DIR")) {
    base = runtime;
  } else if (const char* tmp = std::getenv("TMPDIR")) {
    base = tmp;
  } else {
    base = "/tmp";
  }
  const char* home = std::getenv("HOME");
  std::string_view home_bytes = home ? std::string_view(home) : std::string_view();
  if (!valid_utf8(home_bytes)) home_bytes = {};
  return base / signin_dir_name(home_bytes);
}

std::expected<UniqueFd, std::string> open_signin_dir(const std::filesystem::path& dir,
                                                     DirOpen how) {
  if (how != DirOpen::existing) {
    if (int err = make_dirs(dir, 0700); err != 0) {
      return std::unexpected(errno_text("cannot create", dir, err));
    }
  }
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(errno_text("cannot open", dir, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_text("cannot stat", dir, errno));
  if (st.st_uid != ::geteuid()) {
    return std::unexpected("refusing " + dir.string() + ": not owned by this user");
  }
  if (how == DirOpen::create_private && (st.st_mode & 07777) != 0700) {
    // Best effort, as the other applications do; the check below decides.
    if (::fchmod(fd.get(), 0700) == 0) st.st_mode = (st.st_mode & ~07777) | 0700;
  }
  if (st.st_mode & S_IWOTH) {
    return std::unexpected("refusing " + dir.string() + ": writable by others");
  }
  return fd;
}

}  // namespace vesko::signin
