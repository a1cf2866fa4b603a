#pragma once
// The file name under which a download is stored: the page's name cut to a safe, plain
// ASCII name of a kind the installers know.
#include <expected>
#include <string>
#include <string_view>

namespace vesko::shell {

inline constexpr char kBadInstallerName[] = "bad installer name";
inline constexpr char kUnsupportedInstallerKind[] = "unsupported installer kind";
inline constexpr std::size_t kMaxInstallerName = 128;

// The last path part (after '/' or '\'), keeping only ASCII letters, digits, '-', '.' and '_',
// without leading and trailing dots, at most 128 bytes, ending in .exe, .msi, .appimage or
// .deb in any case. Fails with one of the two texts above.
std::expected<std::string, std::string> sanitize_installer_name(std::string_view name);

}  // namespace vesko::shell
