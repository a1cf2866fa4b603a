#pragma once
// The folders of the downloads under the shared temporary folder, where other users can plant
// names: each is this user's own, mode 0700, never a link, or a per-user name instead.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "shared-signin/unique_fd.h"

namespace vesko::shell {

inline constexpr char kUpdateFolder[] = "vesko-update";
inline constexpr char kPalwenFolder[] = "vesko-palwen";

// The value of TMPDIR when set and not empty, else /tmp; read at each call.
std::filesystem::path system_temp_dir();

struct DownloadFolder {
  std::filesystem::path path;
  signin::UniqueFd fd;  // the folder that was checked; files are made relative to it
};

// `name` under the temporary folder, made 0700 when missing. An existing one must be a folder
// (not a link), owned by this user and writable by nobody else; otherwise `name`-UID is tried
// with the same checks. Fails with a text that says what was refused, or the system's text.
std::expected<DownloadFolder, std::string> open_download_folder(std::string_view name);

// Removes an old file of that name and creates the file anew, exclusively, mode 0600, never
// through a link: a reader of the old file (an installer, a running program) keeps it whole.
std::expected<std::filesystem::path, std::string> create_download_file(const DownloadFolder& folder,
                                                                       const std::string& name);

}  // namespace vesko::shell
