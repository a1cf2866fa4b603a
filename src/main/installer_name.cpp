#include "src/main/installer_name.h"

#include "common/ascii.h"

namespace vesko::shell {
namespace {

bool kept(char c) {
  return is_ascii_alphanumeric(c) || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::expected<std::string, std::string> sanitize_installer_name(std::string_view name) {
  if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) {
    name.remove_prefix(cut + 1);
  }
  std::string clean;
  for (char c : name) {
    if (kept(c)) clean.push_back(c);
  }
  std::size_t first = clean.find_first_not_of('.');
  if (first == std::string::npos) return std::unexpected(kBadInstallerName);
  clean = clean.substr(first, clean.find_last_not_of('.') - first + 1);
  if (clean.size() > kMaxInstallerName) return std::unexpected(kBadInstallerName);
  std::string lower = ascii_lower(clean);
  for (std::string_view suffix : {".exe", ".msi", ".appimage", ".deb"}) {
    if (lower.ends_with(suffix)) return clean;
  }
  return std::unexpected(kUnsupportedInstallerKind);
}

}  // namespace vesko::shell
