#pragma once
// Domain to ASCII: UTS #46 processing of a domain, through libidn2 one label at a time.
#include <expected>
#include <string>
#include <string_view>

namespace whatwg {

// UTS #46 ToASCII as the URL Standard sets it up (non-transitional, no STD3 rules, no hyphen or
// DNS length checks). `domain` is valid UTF-8; the failure text otherwise.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain);

}  // namespace whatwg
