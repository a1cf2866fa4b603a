#pragma once
// IPv4 addresses in a special URL's host: every dotted number form the standard takes.
#include <expected>
#include <string>
#include <string_view>

namespace whatwg {

// The ends-in-a-number checker: whether an ASCII domain must be read as an IPv4 address.
bool ends_in_number(std::string_view domain);

// The IPv4 parser, serialised as four dotted decimals; the failure text otherwise.
std::expected<std::string, std::string> parse_ipv4(std::string_view in);

}  // namespace whatwg
