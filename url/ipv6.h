#pragma once
// IPv6 addresses, the text between a host's brackets.
#include <expected>
#include <string>
#include <string_view>

namespace whatwg {

// The IPv6 parser, serialised with its brackets and the first longest run of zero pieces
// compressed; the failure text otherwise.
std::expected<std::string, std::string> parse_ipv6(std::string_view in);

}  // namespace whatwg
