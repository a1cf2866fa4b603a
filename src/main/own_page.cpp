#include "src/main/own_page.h"

#include "src/main/start_address.h"

namespace vesko::shell {

bool is_own_page_at(std::string_view label, const std::optional<whatwg::Url>& current) {
  return current && is_https_on_panel_host(*current) && label == kMainWindowLabel;
}

std::optional<std::string> permission_host_of(std::string_view start_url) {
  // Decided by the parsed scheme, like the window's first address, so that a start address the
  // parser normalises still gets its permissions.
  auto first = external_first_address(start_url);
  if (!first || !*first) return std::nullopt;
  return (*first)->host;
}

bool permission_allowed(std::optional<std::string_view> current_uri,
                        const std::optional<std::string>& permission_host,
                        bool is_geolocation_or_user_media) {
  if (!current_uri) return false;
  auto current = whatwg::parse_url(*current_uri);
  if (!current || !current->host) return false;
  if (!permission_host || *current->host != *permission_host) return false;
  return is_geolocation_or_user_media;
}

}  // namespace vesko::shell
