#pragma once
// The page's base64 as the download chunks carry it: the standard alphabet, blanks skipped,
// '=' ending the text wherever it stands, and leftover bits dropped. Common decoders reject
// what the page may send here, so this one is our own.
#include <expected>
#include <string>
#include <string_view>

namespace vesko::shell {

inline constexpr char kBadBase64[] = "bad base64";

// The decoded bytes, or kBadBase64 for any byte outside the alphabet, the blanks
// (tab, line feed, carriage return, space) and '='.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace vesko::shell
