#pragma once
// Percent-encoding: the standard's encode sets, and percent-decoding.
#include <string>
#include <string_view>

namespace whatwg {

// Each set holds the one before it in the standard, plus its own code points. Every byte of a
// non-ASCII code point is in every set, so the sets are decided per byte.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

bool in_encode_set(unsigned char c, EncodeSet set);

// Appends `c`, percent-encoded when it is in `set`.
void append_encoded(std::string& out, char c, EncodeSet set);

// Percent-decodes `in` into bytes; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view in);

}  // namespace whatwg
