#pragma once
// The self-updater's last step: checks the finished download in UpdateSlot, starts it as its
// kind asks, and lets the shell end 0.9 s later so that the installer can replace it.
#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "src/main/download_slots.h"
#include "webview/application.h"
#include "webview/ipc.h"

namespace vesko::shell {

inline constexpr char kIncompleteDownload[] = "incomplete download";
inline constexpr char kSizeMismatch[] = "size mismatch";
inline constexpr char kInstallerStartFailed[] = "Failed to start installer: ";
inline constexpr char kInstallAlreadyStarted[] = "update installer already started";
inline constexpr std::chrono::milliseconds kUpdateExitDelay{900};

enum class InstallerKind { Windows, AppImage, Other };

// From the file name, ASCII lower-cased: .exe or .msi, else .appimage, else anything.
InstallerKind installer_kind(const std::filesystem::path& path);

// Checks and starts the download. `started` runs once the child has started (the command
// starts the exit thread there). Answers the path as text, or the error text.
std::expected<std::string, std::string> install_update(UpdateSlot& slot,
                                                       const std::function<void()>& started);

// The body of the exit thread: after the delay, asks the loop to exit with code 0; when the
// loop is already gone, ends the process with code 0 itself.
void update_exit_thread_body(wv::Application& app);

// Page command vesko_update_install.
wv::CommandResult update_install(wv::Application& app, const wv::Invoke& call);

}  // namespace vesko::shell
