#include "src/palwen/package_kind.h"

#include "common/ascii.h"

namespace vesko::palwen {

PackageKind package_kind(std::string_view path_text, std::string_view kind) {
  std::string path = ascii_lower(path_text);
  if (path.ends_with(".appimage") || ascii_lower(kind) == "appimage") {
    return PackageKind::AppImage;
  }
  if (path.ends_with(".deb")) return PackageKind::Debian;
  return PackageKind::Unknown;
}

}  // namespace vesko::palwen
