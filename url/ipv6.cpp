/*
 * Turns the text of an IPv6 address into eight 16-bit pieces and prints them back in one canonical
 * form. The reading half fills the array from the left with hex pieces, an optional "::" and an
 * optional dotted IPv4 tail. The writing half first moves the pieces that followed "::" to the
 * right end, then picks the zero run to shorten.
 */
#include "url/ipv6.h"

#include <array>
#include <cstdint>
#include <optional>

#include "common/ascii.h"
#include "url/failure_texts.h"

namespace whatwg {
namespace {

using vesko::hex_digit_value;
using vesko::is_ascii_digit;
using vesko::is_ascii_hex_digit;

}  // namespace

std::expected<std::string, std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto fail = std::unexpected(kInvalidIpv6);

  if (!in.empty() && in[0] == ':') {
    if (p + 1 >= in.size() || in[p + 1] != ':') return fail;
    p += 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    // A ninth piece stops here, which also keeps the writes to address[piece] below inside the
    // array.
    if (piece == 8) return fail;
    if (in[p] == ':') {
      if (compress) return fail;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && p < in.size() && is_ascii_hex_digit(in[p])) {
      value = value * 16 + hex_digit_value(in[p]);
      ++p;
      ++length;
    }
    if (p < in.size() && in[p] == '.') {
      if (length == 0) return fail;
      // The digits just read as hex belong to a decimal number, so they are read again: "192."
      // must not stay 0x192.
      p -= length;
      if (piece > 6) return fail;
      int numbers_seen = 0;
      while (p < in.size()) {
        std::optional<unsigned> v4;
        if (numbers_seen > 0) {
          if (in[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail;
          }
        }
        if (p >= in.size() || !is_ascii_digit(in[p])) return fail;
        while (p < in.size() && is_ascii_digit(in[p])) {
          const unsigned digit = in[p] - '0';
          if (!v4) {
            v4 = digit;
          } else if (*v4 == 0) {
            return fail;
          } else {
            v4 = *v4 * 10 + digit;
          }
          if (*v4 > 255) return fail;
          ++p;
        }
        // Two decimal numbers share a piece: 192.168 gives 192 * 256 + 168 = 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail;
      break;
    } else if (p < in.size() && in[p] == ':') {
      ++p;
      // A single ':' at the end promises a piece that never comes; in "1::" the second ':' is
      // still there.
      if (p >= in.size()) return fail;
    } else if (p < in.size()) {
      return fail;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail;
  }

  // Compress the first longest run of two or more zero pieces.
  std::optional<std::size_t> run_start;
  // Starting at 1 with a strict comparison leaves a lone zero piece alone and lets the earlier of
  // two equal runs win.
  std::size_t run_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > run_len) {
      run_start = i;
      run_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 8; ++i) {
    if (run_start && i == *run_start) {
      // After an earlier piece one ':' is already written, so a second completes the "::".
      out += i == 0 ? "::" : ":";
      i += run_len - 1;
      continue;
    }
    std::string piece_text;
    for (unsigned v = address[i]; v || piece_text.empty(); v >>= 4) {
      piece_text.insert(piece_text.begin(), kHex[v & 0xF]);
    }
    out += piece_text;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

}  // namespace whatwg
