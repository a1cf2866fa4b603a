#pragma once
// The host parser: a bracketed IPv6 address, an opaque host for non-special schemes, or a
// domain, which becomes ASCII through IDNA and then may read as an IPv4 address.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace whatwg {

// The serialised host, or the failure text.
std::expected<std::string, std::string> parse_host(std::string_view in, bool special);

// Strictly splits `s` on `sep`: empty parts stay.
std::vector<std::string_view> split(std::string_view s, char sep);

}  // namespace whatwg
