#pragma once
// Special schemes: the six whose URLs have hosts of the standard's own form.
#include <cstdint>
#include <optional>
#include <string_view>

namespace whatwg {

// The scheme's default port; none for "file" and the non-special schemes.
inline std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

inline bool is_special_scheme(std::string_view scheme) {
  return scheme == "file" || default_port(scheme).has_value();
}

}  // namespace whatwg
