#pragma once
// ASCII character classes and case mapping, for texts whose grammar is ASCII (URLs, patterns,
// language tags). Never locale-dependent: GTK sets the process locale, and a Turkish one would
// map 'I' elsewhere.
#include <string>
#include <string_view>

namespace vesko {

constexpr bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_alphanumeric(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// The value of an ASCII hex digit.
constexpr int hex_digit_value(char c) {
  return is_ascii_digit(c) ? c - '0' : ascii_lower(c) - 'a' + 10;
}

constexpr bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}
constexpr bool starts_with_ascii_ignoring_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         equals_ascii_ignoring_case(s.substr(0, prefix.size()), prefix);
}

}  // namespace vesko
