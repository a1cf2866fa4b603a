/*
 * Decides which bytes a URL component must escape, writes those escapes and reads them back. The
 * membership rules are folded into a table with one bit per set, so a lookup is one shift and one
 * mask. '%' is in no set, so text that is already escaped passes through append_encoded unchanged.
 */
#include "url/percent_encoding.h"

#include <array>
#include <cstdint>

#include "common/ascii.h"

namespace whatwg {
namespace {

using vesko::hex_digit_value;
using vesko::is_ascii_hex_digit;

constexpr bool computes_in_encode_set(unsigned char c, EncodeSet set) {
  // Controls, DEL and bytes from 0x80 up are in every set, so the cases below only add printable
  // ASCII.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery:
      return computes_in_encode_set(c, EncodeSet::kQuery) || c == '\'';
    case EncodeSet::kPath:
      return computes_in_encode_set(c, EncodeSet::kQuery) || c == '?' || c == '`' || c == '{' ||
             c == '}';
    case EncodeSet::kUserinfo:
      return computes_in_encode_set(c, EncodeSet::kPath) || c == '/' || c == ':' || c == ';' ||
             c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

// One bit per set for every byte, worked out at compile time: this runs for each input byte.
constexpr auto kEncodeSets = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    for (int set = 0; set <= static_cast<int>(EncodeSet::kUserinfo); ++set) {
      if (computes_in_encode_set(static_cast<unsigned char>(c), static_cast<EncodeSet>(set))) {
        // The enumerator's value is the bit number, so a uint8_t has room for at most eight sets.
        table[c] |= static_cast<std::uint8_t>(1u << set);
      }
    }
  }
  return table;
}();

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) {
  return (kEncodeSets[c] >> static_cast<int>(set)) & 1u;
}

void append_encoded(std::string& out, char c, EncodeSet set) {
  // A plain char may be signed; without the cast a byte such as 0xC3 could be negative when
  // shifted for its hex digits.
  const auto b = static_cast<unsigned char>(c);
  if (!in_encode_set(b, set)) {
    out += c;
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex_digit(in[i + 1]) &&
        is_ascii_hex_digit(in[i + 2])) {
      // The decoded byte goes straight to the output and is not scanned again: "%2541" becomes
      // "%41", not "A".
      out += static_cast<char>(hex_digit_value(in[i + 1]) * 16 + hex_digit_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

}  // namespace whatwg
