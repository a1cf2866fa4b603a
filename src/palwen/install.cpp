#include "src/palwen/install.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "src/main/child_process.h"
#include "src/palwen/package_kind.h"

namespace vesko::palwen {
namespace {

std::string system_error(int e) {
  return g_strerror(e);
}

// Copies the whole of `from` into `to`; the errno of a failure, or 0.
int copy_all(int from, int to) {
  if (lseek(from, 0, SEEK_SET) != 0) return errno;
  for (;;) {
    ssize_t n = sendfile(to, from, nullptr, 1 << 30);
    if (n == 0) return 0;
    if (n < 0 && errno != EINTR) return errno;
  }
}

// Installs the AppImage under its download name. The copy goes to a hidden temporary file
// beside the target and replaces it by rename, so a failed or killed copy leaves the installed
// version whole, and a running copy of it keeps its file.
wv::CommandResult install_appimage(const TakenDownload& download) {
  auto folder = install_folder();
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) return std::unexpected(ec.message());
  std::filesystem::path name = download.path.filename();
  if (name.empty()) return std::unexpected(kBadName);
  std::filesystem::path target = *folder / name;

  struct stat st {};
  if (fstat(download.file.get(), &st) != 0) return std::unexpected(system_error(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected("the download is not a regular file");
  std::string temp = (*folder / ("." + name.string() + ".XXXXXX")).string();
  signin::UniqueFd out(mkostemp(temp.data(), O_CLOEXEC));
  if (!out) return std::unexpected(system_error(errno));
  int failed = copy_all(download.file.get(), out.get());
  if (!failed && fchmod(out.get(), 0755) != 0) failed = errno;
  if (!failed && rename(temp.c_str(), target.c_str()) != 0) failed = errno;
  if (failed) {
    (void)unlink(temp.c_str());
    return std::unexpected(system_error(failed));
  }
  (void)unlink(download.path.c_str());
  wv::Json answer = wv::Json::object();
  answer["exit"] = 0;
  answer["path"] = shell::path_text(target);
  return answer;
}

wv::CommandResult install_debian(const TakenDownload& download) {
  // pkexec hands nothing but its arguments to apt-get, which reads the package by name.
  shell::ChildSpec child;
  child.argv = {"pkexec", "apt-get", "install", "-y", download.path.string()};
  auto status = shell::spawn_and_wait(child);
  if (!status) return std::unexpected(status.error());
  (void)unlink(download.path.c_str());
  wv::Json answer = wv::Json::object();
  answer["exit"] = *status;
  return answer;
}

}  // namespace

std::expected<TakenDownload, std::string> take_download(shell::PalwenSlot& slot) {
  shell::DownloadSlot taken;
  {
    auto locked = slot.lock();
    if (!locked) return std::unexpected(locked.error());
    shell::DownloadSlot& s = **locked;
    if (!s.path) return std::unexpected(shell::kNoDownload);
    taken = s;
    s.path.reset();
  }
  const std::filesystem::path& path = *taken.path;
  // The shell made the file itself, never as a link: a link in its place is not the download.
  signin::UniqueFd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  bool complete = file && fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size != 0 &&
                  static_cast<std::uint64_t>(st.st_size) == taken.received &&
                  (taken.total == 0 || taken.total == taken.received);
  if (!complete) {
    (void)unlink(path.c_str());
    return std::unexpected(kIncompleteDownload);
  }
  return TakenDownload{path, std::move(file)};
}

std::expected<std::filesystem::path, std::string> install_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !g_utf8_validate(home, -1, nullptr)) return std::unexpected(kNoHome);
  return std::filesystem::path(home) / kApplicationsFolder;
}

wv::CommandResult palwen_install_package(TakenDownload download, std::string_view kind) {
  switch (package_kind(shell::path_text(download.path), kind)) {
    case PackageKind::AppImage:
      return install_appimage(download);
    case PackageKind::Debian:
      return install_debian(download);
    case PackageKind::Unknown:
      break;
  }
  return std::unexpected(kUnknownPackageKind);
}

wv::CommandResult palwen_install(wv::Application& app, const wv::Invoke& call) {
  wv::ArgReader reader(call);
  auto slot = app.state<shell::PalwenSlot>();
  if (!slot) return std::unexpected(reader.state_not_managed("slot"));
  auto kind = reader.opt_string("kind");
  if (!kind) return std::unexpected(kind.error());
  auto download = take_download(*slot);
  if (!download) return std::unexpected(download.error());
  // The copy or pkexec (which waits for the user) holds a thread of the blocking pool, never
  // the main thread or a runtime worker's queue.
  auto shared = std::make_shared<TakenDownload>(std::move(*download));
  return app.runtime().block_on([shared, kind = kind->value_or("")] {
    return palwen_install_package(std::move(*shared), kind);
  });
}

}  // namespace vesko::palwen
