#pragma once
// The own-page gate and the permission-request rule: both trust only pages on the panel's host.
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace vesko::shell {

inline constexpr char kMainWindowLabel[] = "main";

// True only for the web view labelled "main" whose current address (`current`, already parsed;
// none when the view has none) is https on PANEL_START_URL's host. Port, path, query and fragment
// are not compared.
bool is_own_page_at(std::string_view label, const std::optional<whatwg::Url>& current);

// The host that may use geolocation and user media: the host of `start_url` when it parses as an
// http or https address, none otherwise.
std::optional<std::string> permission_host_of(std::string_view start_url);

// Whether a permission request is allowed, given the web view's current address (none when it has
// none) and whether the request is for geolocation or user media. Only those two kinds, and only
// while the page's host is `permission_host`, whatever its scheme or port.
bool permission_allowed(std::optional<std::string_view> current_uri,
                        const std::optional<std::string>& permission_host,
                        bool is_geolocation_or_user_media);

}  // namespace vesko::shell
