#include "src/main/update_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/ascii.h"
#include "shared-signin/unique_fd.h"
#include "src/main/child_process.h"

namespace vesko::shell {

InstallerKind installer_kind(const std::filesystem::path& path) {
  std::string name = ascii_lower(path_text(path.filename()));
  if (name.ends_with(".exe") || name.ends_with(".msi")) return InstallerKind::Windows;
  if (name.ends_with(".appimage")) return InstallerKind::AppImage;
  return InstallerKind::Other;
}

std::expected<std::string, std::string> install_update(UpdateSlot& slot,
                                                       const std::function<void()>& started) {
  DownloadSlot download;
  {
    auto locked = slot.lock();
    if (!locked) return std::unexpected(locked.error());
    if (slot.installer_started) return std::unexpected(kInstallAlreadyStarted);
    if (!(*locked)->path) return std::unexpected(kNoDownload);
    download = **locked;
  }
  const std::filesystem::path& path = *download.path;
  // Everything below works on this descriptor, so the file that runs is the file checked. The
  // shell made the file itself, never as a link: a link in its place is refused.
  signin::UniqueFd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!file || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected(kIncompleteDownload);
  }
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0 || size != download.received) return std::unexpected(kIncompleteDownload);
  if (download.total != 0 && download.total != download.received) {
    return std::unexpected(kSizeMismatch);
  }

  ChildSpec child;
  child.streams = ChildStreams::OutputToDevNull;
  switch (installer_kind(path)) {
    case InstallerKind::Windows:
      child.argv = {path.string(), "/S", "/UPDATE", "/R"};
      child.exec_fd = file.get();
      break;
    case InstallerKind::AppImage:
      (void)fchmod(file.get(), 0755);  // a failure shows in the start that follows
      child.argv = {path.string()};
      child.exec_fd = file.get();
      break;
    case InstallerKind::Other:
      child.argv = {"xdg-open", path.string()};
      break;
  }
  if (auto spawned = spawn_detached(child); !spawned) {
    return std::unexpected(kInstallerStartFailed + spawned.error());
  }
  slot.installer_started = true;
  started();
  return path_text(path);
}

void update_exit_thread_body(wv::Application& app) {
  std::this_thread::sleep_for(kUpdateExitDelay);  // resumes for the time left after a signal
  if (app.request_exit(0)) return;
  // The loop has ended already: nothing is left to clean up but buffered output.
  std::fflush(nullptr);
  std::_Exit(0);
}

wv::CommandResult update_install(wv::Application& app, const wv::Invoke& call) {
  wv::ArgReader reader(call);
  auto slot = app.state<UpdateSlot>();
  if (!slot) return std::unexpected(reader.state_not_managed("slot"));
  auto path = install_update(*slot, [&app] {
    // Never joined: the process ends through it. A thread that can't start ends the program.
    std::thread(update_exit_thread_body, std::ref(app)).detach();
  });
  if (!path) return std::unexpected(path.error());
  return *path;
}

}  // namespace vesko::shell
