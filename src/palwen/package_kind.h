#pragma once
// Which installer a Palwen download goes to, from its path and the page's kind text.
#include <string_view>

namespace vesko::palwen {

enum class PackageKind { AppImage, Debian, Unknown };

// An AppImage when the path (as text, ASCII lower-cased) ends in ".appimage" or the kind is
// "appimage" in any case; else a Debian package when the path ends in ".deb". No other kind
// text counts.
PackageKind package_kind(std::string_view path_text, std::string_view kind);

}  // namespace vesko::palwen
