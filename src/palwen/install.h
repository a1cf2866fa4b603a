#pragma once
// Palwen add-on install: the finished download of PalwenSlot becomes an AppImage in
// ~/Applications, or goes to the package manager through pkexec.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "shared-signin/unique_fd.h"
#include "src/main/download_slots.h"
#include "webview/application.h"
#include "webview/ipc.h"

namespace vesko::palwen {

inline constexpr char kIncompleteDownload[] = "incomplete download";
inline constexpr char kUnknownPackageKind[] = "unknown package kind";
inline constexpr char kNoHome[] = "no home";
inline constexpr char kBadName[] = "bad name";
inline constexpr char kApplicationsFolder[] = "Applications";

// A download taken out of the slot, opened: the install works on the file that was checked.
struct TakenDownload {
  std::filesystem::path path;
  signin::UniqueFd file;
};

// Takes the path out of the slot (it holds none afterwards) and checks that the file is whole:
// not empty, `received` bytes long, and `total` when one was announced. An incomplete file is
// removed.
std::expected<TakenDownload, std::string> take_download(shell::PalwenSlot& slot);

// "Applications" in HOME, or kNoHome when HOME is unset or not UTF-8.
std::expected<std::filesystem::path, std::string> install_folder();

// The blocking install work. Answers {"exit":0,"path":…} for an AppImage, {"exit":status} for
// a Debian package (-1 when a signal ended the package manager), or the error text.
wv::CommandResult palwen_install_package(TakenDownload download, std::string_view kind);

// Page command vesko_palwen_install; runs on a runtime worker.
wv::CommandResult palwen_install(wv::Application& app, const wv::Invoke& call);

}  // namespace vesko::palwen
