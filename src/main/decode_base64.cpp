#include "src/main/decode_base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vesko::shell {
namespace {

constexpr std::uint8_t kSkip = 0x40;  // a blank
constexpr std::uint8_t kEnd = 0x41;   // '='
constexpr std::uint8_t kBad = 0x42;

constexpr int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    char c = static_cast<char>(i);
    int v = value_of(c);
    if (v >= 0)
      t[i] = static_cast<std::uint8_t>(v);
    else if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
      t[i] = kSkip;
    else if (c == '=')
      t[i] = kEnd;
    else
      t[i] = kBad;
  }
  return t;
}();

// Four characters at once: each table holds its character's six bits already in their place
// in the three output bytes (little-endian), and any non-alphabet character sets bit 24.
constexpr std::uint32_t kNotValue = 0x01000000;
struct QuadTables {
  std::array<std::uint32_t, 256> t[4];
};
constexpr QuadTables kQuad = [] {
  QuadTables q{};
  for (int i = 0; i < 256; ++i) {
    std::uint32_t v = kValues[i];
    if (v >= 64) {
      for (auto& t : q.t) t[i] = kNotValue;
      continue;
    }
    q.t[0][i] = v << 2;
    q.t[1][i] = (v >> 4) | ((v & 0x0F) << 12);
    q.t[2][i] = ((v >> 2) << 8) | ((v & 0x03) << 22);
    q.t[3][i] = v << 16;
  }
  return q;
}();

static_assert(std::endian::native == std::endian::little, "the quad tables are little-endian");

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  std::string out;
  bool bad = false;
  // Room for every byte the text can give, plus slack for the fast path's four-byte stores.
  out.resize_and_overwrite(text.size() / 4 * 3 + 3, [&](char* buf, std::size_t) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0, o = 0;
    std::uint32_t acc = 0;
    int bits = 0;
    for (;;) {
      // Fast path: whole groups of four alphabet characters while no bits are pending.
      if (bits == 0) {
        while (i + 4 <= n) {
          std::uint32_t x = kQuad.t[0][in[i]] | kQuad.t[1][in[i + 1]] | kQuad.t[2][in[i + 2]] |
                            kQuad.t[3][in[i + 3]];
          if (x & kNotValue) break;
          std::memcpy(buf + o, &x, 4);
          o += 3;
          i += 4;
        }
      }
      if (i >= n) break;
      std::uint8_t v = kValues[in[i++]];
      if (v < 64) {
        acc = (acc << 6 | v) & 0xFFFF;
        bits += 6;
        if (bits >= 8) {
          bits -= 8;
          buf[o++] = static_cast<char>(acc >> bits);
        }
      } else if (v == kSkip) {
        continue;
      } else if (v == kEnd) {
        break;
      } else {
        bad = true;
        break;
      }
    }
    return o;
  });
  if (bad) return std::unexpected(kBadBase64);
  return out;
}

}  // namespace vesko::shell
