// The init script's quoting on any bytes. The quoted text is read back by a string-literal
// reader written to the JavaScript grammar (strict code: no legacy octal escapes), which must
// accept the whole text as exactly one literal and give back the input's characters: for
// UTF-8 the input itself, and for other bytes what a browser's UTF-8 decoder makes of them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/unicode_text.h"
#include "src/main/init_script.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using vesko::fuzz::check;
using Chars = std::u32string;

// The WHATWG Encoding Standard's UTF-8 decoder, step by step as it is written there: one U+FFFD
// per maximal ill-formed subsequence.
Chars decode_utf8(std::string_view bytes) {
  Chars out;
  char32_t cp = 0;
  int needed = 0, seen = 0;
  unsigned lower = 0x80, upper = 0xBF;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size()) {
      if (needed != 0) out.push_back(0xFFFD);
      break;
    }
    const unsigned b = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      if (b <= 0x7F) {
        out.push_back(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        cp = b & 0xF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        cp = b & 0x7;
      } else {
        out.push_back(0xFFFD);
      }
      continue;
    }
    if (b < lower || b > upper) {
      cp = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out.push_back(0xFFFD);
      --i;  // the byte is read again as the start of something new
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    if (++seen == needed) {
      out.push_back(cp);
      cp = 0;
      needed = seen = 0;
    }
  }
  return out;
}

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// StringLiteral :: " DoubleStringCharacters opt ", in strict code, read from source characters.
// Answers the string's value as code points (surrogate pairs from \u escapes joined), or none
// when `src` is not exactly one such literal.
std::optional<Chars> read_js_string(const Chars& src) {
  std::size_t i = 0;
  auto more = [&] { return i < src.size(); };
  if (!more() || src[i++] != '"') return std::nullopt;
  std::vector<char32_t> units;  // UTF-16 code units from \u escapes and characters
  auto push = [&](char32_t c) {
    if (c >= 0x10000) {
      units.push_back(0xD800 + ((c - 0x10000) >> 10));
      units.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units.push_back(c);
    }
  };
  auto hex_digits = [&](int n) -> std::optional<char32_t> {
    char32_t v = 0;
    for (int k = 0; k < n; ++k) {
      if (!more() || hex_value(src[i]) < 0) return std::nullopt;
      v = v * 16 + static_cast<char32_t>(hex_value(src[i++]));
    }
    return v;
  };
  for (;;) {
    if (!more()) return std::nullopt;  // unterminated
    const char32_t c = src[i++];
    if (c == '"') break;
    if (c == '\n' || c == '\r') return std::nullopt;  // LineTerminator other than LS and PS
    if (c != '\\') {
      push(c);
      continue;
    }
    if (!more()) return std::nullopt;
    const char32_t e = src[i++];
    switch (e) {
      case '\'':
      case '"':
      case '\\':
        push(e);
        break;
      case 'b':
        push(0x08);
        break;
      case 'f':
        push(0x0C);
        break;
      case 'n':
        push(0x0A);
        break;
      case 'r':
        push(0x0D);
        break;
      case 't':
        push(0x09);
        break;
      case 'v':
        push(0x0B);
        break;
      case '0':
        if (more() && src[i] >= '0' && src[i] <= '9') return std::nullopt;  // legacy octal
        push(0);
        break;
      case 'x': {
        auto v = hex_digits(2);
        if (!v) return std::nullopt;
        push(*v);
        break;
      }
      case 'u': {
        if (more() && src[i] == '{') {
          ++i;
          char32_t v = 0;
          std::size_t digits = 0;
          while (more() && hex_value(src[i]) >= 0) {
            v = v * 16 + static_cast<char32_t>(hex_value(src[i++]));
            if (v > 0x10FFFF) return std::nullopt;
            ++digits;
          }
          if (digits == 0 || !more() || src[i++] != '}') return std::nullopt;
          push(v);
        } else {
          auto v = hex_digits(4);
          if (!v) return std::nullopt;
          units.push_back(*v);
        }
        break;
      }
      case '\n':
      case 0x2028:
      case 0x2029:
        break;  // line continuation
      case '\r':
        if (more() && src[i] == '\n') ++i;
        break;
      default:
        if (e >= '1' && e <= '9') return std::nullopt;  // legacy octal and \8 \9
        push(e);                                        // NonEscapeCharacter stands for itself
    }
  }
  if (more()) return std::nullopt;  // something after the closing quote
  // Code units back to code points; a lone surrogate stays as it is.
  Chars out;
  for (std::size_t k = 0; k < units.size(); ++k) {
    const char32_t u = units[k];
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
        units[k + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((u - 0xD800) << 10) + (units[k + 1] - 0xDC00));
      ++k;
    } else {
      out.push_back(u);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string quoted = vesko::shell::js_quote(input);
  const Chars source = decode_utf8(quoted);
  check(vesko::encode_utf8(source) == quoted, "the quoted text is not UTF-8", quoted);
  check(quoted.find('\0') == std::string::npos, "the quoted text holds a NUL byte", quoted);
  auto value = read_js_string(source);
  check(value.has_value(), "not one JavaScript string literal in strict code", quoted);
  check(*value == decode_utf8(input), "the literal's value is not the input's characters",
        std::string(input.substr(0, 64)) + " -> " + quoted.substr(0, 128));
  // The script is built from two such literals; each must stay on its line.
  for (char32_t c : source) check(c != 0x2028 && c != 0x2029, "a raw line separator", quoted);
  return 0;
}
