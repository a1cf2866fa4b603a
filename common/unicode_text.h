#pragma once
// Unicode White_Space trimming of UTF-8 text, shared by the locale rules and the sign-in switch.
#include <glib.h>

#include <cstddef>
#include <string_view>

namespace vesko {

// The Unicode White_Space property.
inline bool is_white_space(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

inline bool valid_utf8(std::string_view s) {
  return g_utf8_validate_len(s.data(), s.size(), nullptr);
}

// Trims White_Space at both ends; `s` must be valid UTF-8.
inline std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    const char* next = g_utf8_next_char(s.data());
    if (!is_white_space(g_utf8_get_char(s.data()))) break;
    s.remove_prefix(static_cast<std::size_t>(next - s.data()));
  }
  while (!s.empty()) {
    const char* end = s.data() + s.size();
    const char* last = g_utf8_find_prev_char(s.data(), end);
    if (!is_white_space(g_utf8_get_char(last))) break;
    s.remove_suffix(static_cast<std::size_t>(end - last));
  }
  return s;
}

}  // namespace vesko
