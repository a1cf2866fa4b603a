#pragma once
// UTF-8 text: validation, decoding and encoding, and Unicode White_Space trimming. The one home
// of these for the whole program and its libraries.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/glib_ptr.h"

namespace vesko {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the character at the front of `s` and drops it. An ill-formed sequence gives U+FFFD
// and drops its maximal ill-formed prefix (at least one byte), as the WHATWG decoder does; so a
// valid U+FFFD and a decoding error look alike, and `decoded_validly` tells them apart.
constexpr char32_t take_utf8_char(std::string_view& s, bool* decoded_validly = nullptr) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (decoded_validly) *decoded_validly = false;
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    s.remove_prefix(1);
    if (decoded_validly) *decoded_validly = true;
    return lead;
  }
  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // no overlong forms
    if (lead == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    s.remove_prefix(1);
    return kReplacementCharacter;
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= s.size()) break;
    const unsigned char b = byte(i);
    if (b < lo || b > hi) break;
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  s.remove_prefix(i);
  if (i != need + 1) return kReplacementCharacter;
  if (decoded_validly) *decoded_validly = true;
  return cp;
}

// Well-formed UTF-8 as Unicode defines it. U+0000 is a character like any other: a caller that
// hands text to C strings checks for it itself.
constexpr bool valid_utf8(std::string_view s) {
  while (!s.empty()) {
    bool valid = false;
    take_utf8_char(s, &valid);
    if (!valid) return false;
  }
  return true;
}

// The code points of `s`, ill-formed sequences decoded to U+FFFD.
inline std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  while (!s.empty()) out += take_utf8_char(s);
  return out;
}

// Appends `c`, a Unicode scalar value, in UTF-8.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

inline std::string encode_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Trims White_Space at both ends. Bytes that are not UTF-8 are no white space, so trimming stops
// at them: any text is safe to trim.
constexpr std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    std::string_view rest = s;
    bool valid = false;
    if (!is_white_space(take_utf8_char(rest, &valid)) || !valid) break;
    s = rest;
  }
  while (!s.empty()) {
    // The last character starts at the last byte that is no continuation byte.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::string_view last = s.substr(start);
    bool valid = false;
    if (!is_white_space(take_utf8_char(last, &valid)) || !valid || !last.empty()) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

// `bytes` as text for a reader: every byte that starts no valid sequence becomes U+FFFD, one
// each (GLib's rule), as paths and system texts from the disk reach the page.
inline std::string replace_invalid_utf8(std::string_view bytes) {
  GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return valid.get();
}

}  // namespace vesko
