#pragma once
// Addresses of the sign-in hand-off.
#include <string>
#include <string_view>

#include "shared-signin/net.h"

namespace vesko::signin {

// Keeps A-Z a-z 0-9 - . _ ~ and writes every other byte as %XX (upper-case hex).
std::string percent_encode(std::string_view bytes);

// The path, query and fragment of an address, always starting with exactly one '/'.
std::string next_path(std::string_view url);

// base + "/api/sso/session?ticket=" + percent_encode(ticket) + "&next=" + percent_encode(next).
std::string session_url(std::string_view ticket, std::string_view next,
                        std::string_view base = SIGNIN_BASE);

}  // namespace vesko::signin
