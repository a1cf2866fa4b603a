#pragma once
// Punycode (RFC 3492), for IDNA's A-labels.
#include <optional>
#include <string>
#include <string_view>

namespace whatwg::punycode {

// The Punycode form of `input`, without the "xn--" prefix; none on overflow.
std::optional<std::string> encode(std::u32string_view input);
// The code points that `input` (without "xn--") encodes; none when it is no Punycode.
std::optional<std::u32string> decode(std::string_view input);

}  // namespace whatwg::punycode
