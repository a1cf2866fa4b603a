#include "src/main/download_folder.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace vesko::shell {
namespace {

// Why an existing folder is not ours to use, or nothing.
std::string refusal(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (st.st_uid != geteuid()) return "owned by another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "writable by other users";
  return {};
}

struct Attempt {
  std::expected<DownloadFolder, std::string> result;
  bool refused = false;  // the folder exists but is unsafe: a per-user name may do
};

Attempt try_folder(const std::filesystem::path& path) {
  auto unsafe = [&](const std::string& why) {
    return Attempt{std::unexpected("refusing download folder " + path.string() + ": " + why), true};
  };
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Attempt{std::unexpected(std::string(g_strerror(errno))), false};
  }
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    if (e == ELOOP) return unsafe("a symbolic link");
    if (e == ENOTDIR) return unsafe("not a folder");
    return Attempt{std::unexpected(std::string(g_strerror(e))), false};
  }
  signin::UniqueFd owned(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) return Attempt{std::unexpected(std::string(g_strerror(errno))), false};
  if (auto why = refusal(st); !why.empty()) return unsafe(why);
  return Attempt{DownloadFolder{path, std::move(owned)}, false};
}

}  // namespace

std::filesystem::path system_temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp && *tmp) ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

std::expected<DownloadFolder, std::string> open_download_folder(std::string_view name) {
  std::filesystem::path base = system_temp_dir();
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  if (ec) return std::unexpected(ec.message());
  Attempt first = try_folder(base / std::string(name));
  if (!first.refused) return std::move(first.result);
  Attempt own = try_folder(base / (std::string(name) + "-" + std::to_string(geteuid())));
  return std::move(own.result);
}

std::expected<std::filesystem::path, std::string> create_download_file(const DownloadFolder& folder,
                                                                       const std::string& name) {
  if (unlinkat(folder.fd.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
    return std::unexpected(std::string(g_strerror(errno)));
  }
  int fd = openat(folder.fd.get(), name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string(g_strerror(errno)));
  close(fd);
  return folder.path / name;
}

}  // namespace vesko::shell
