#pragma once
// A fuzz target's own finding: a wrong answer, not a crash. It aborts, so libFuzzer keeps the
// input that shows it, and says what was expected.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vesko::fuzz {

// A text with every byte outside printable ASCII written as \xHH, for the finding's message.
inline std::string shown(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

inline void check(bool holds, std::string_view what, std::string_view detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "finding: %.*s\n  %s\n", static_cast<int>(what.size()), what.data(),
               shown(detail).c_str());
  std::abort();
}

}  // namespace vesko::fuzz
