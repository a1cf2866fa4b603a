// The download chunks' base64 decoder on any text, against a plain decoder written here from
// the chunk rules (standard alphabet; tab, line feed, carriage return and space skipped; '='
// ends the text wherever it stands; anything else is "bad base64"; leftover bits dropped), and
// any bytes encoded, with blanks strewn in, decode back to themselves.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/main/decode_base64.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using vesko::fuzz::check;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::optional<std::string> reference(std::string_view text) {
  std::string sextets;  // one value 0-63 a character, then packed four to three
  for (char c : text) {
    if (c == '=') break;
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    const char* at = c == '\0' ? nullptr : std::char_traits<char>::find(kAlphabet, 64, c);
    if (!at) return std::nullopt;
    sextets += static_cast<char>(at - kAlphabet);
  }
  std::string out;
  const std::size_t bits = sextets.size() * 6;
  for (std::size_t bit = 0; bit + 8 <= bits; bit += 8) {
    unsigned byte = 0;
    for (std::size_t b = bit; b < bit + 8; ++b) {
      const unsigned sextet = static_cast<unsigned char>(sextets[b / 6]);
      byte = (byte << 1) | ((sextet >> (5 - b % 6)) & 1);
    }
    out += static_cast<char>(byte);
  }
  return out;
}

std::string encode(std::string_view bytes, std::string_view blanks) {
  std::string out;
  std::size_t blank = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    const std::size_t chars = bytes.size() - i >= 3 ? 4 : bytes.size() - i + 1;
    for (std::size_t k = 0; k < chars; ++k) {
      out += kAlphabet[(v >> (18 - 6 * k)) & 63];
      if (!blanks.empty())
        out += " \t\r\n"[static_cast<unsigned char>(blanks[blank++ % blanks.size()]) % 4];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto got = vesko::shell::decode_base64(text);
  auto want = reference(text);
  if (!want) {
    check(!got.has_value() && got.error() == vesko::shell::kBadBase64,
          "not refused with the bad base64 text", text);
  } else {
    check(got.has_value() && *got == *want, "other bytes than the chunk rules give", text);
  }
  const std::string encoded = encode(text, text.substr(0, 7));
  auto back = vesko::shell::decode_base64(encoded + "=" + std::string(text.substr(0, 3)));
  check(back.has_value() && *back == text, "encoded bytes do not decode back", encoded);
  return 0;
}
