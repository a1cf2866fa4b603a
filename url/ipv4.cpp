/*
 * Decides whether a domain is to be read as an IPv4 address, and reads it. The check looks at the
 * last part alone, so a domain it accepts can still fail in the parser, which examines every part.
 * Both ignore one trailing dot and share the same number reader.
 */
#include "url/ipv4.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "common/ascii.h"
#include "url/failure_texts.h"
#include "url/host.h"

namespace whatwg {
namespace {

using vesko::hex_digit_value;
using vesko::is_ascii_hex_digit;

// One IPv4 part: decimal, "0x" hex or leading-zero octal. Values past 2^32 are clamped, which
// keeps them out of range without overflowing.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  int radix = 10;
  // A bare "0x" has no digits left after the prefix and reads as 0.
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : in) {
    int digit = -1;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = hex_digit_value(c);
    } else if (radix != 16 && c >= '0' && c < '0' + radix) {
      digit = c - '0';
    }
    // "08" fails here, because its leading zero selects octal.
    if (digit < 0) return std::nullopt;
    value = value * radix + digit;
    // Clamping at each digit keeps the next multiplication within 64 bits, and 2^32 still fails
    // the range test for a lone part.
    if (value > (std::uint64_t{1} << 32)) value = std::uint64_t{1} << 32;
  }
  return value;
}

}  // namespace

bool ends_in_number(std::string_view domain) {
  auto parts = split(domain, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  // Digits alone suffice, even when they are bad octal: "a.09" goes to the IPv4 parser and fails
  // there instead of passing as a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<std::string, std::string> parse_ipv4(std::string_view in) {
  auto parts = split(in, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(kInvalidIpv4);
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::unexpected(kInvalidIpv4);
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected(kInvalidIpv4);
  }
  const std::size_t n = numbers.size();
  // The last part fills all bytes the others leave: below 2^24 with two parts, below 256 with
  // four.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - n)))) return std::unexpected(kInvalidIpv4);
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < n; ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

}  // namespace whatwg
