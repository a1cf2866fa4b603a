// The sign-out stamp reader on any file content, against a reader written here from the file's
// rules: UTF-8 only, Unicode white space trimmed at both ends, an optional sign and decimal
// digits within the signed 64-bit range, anything else 0. And every stamp the writer's form
// holds reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "shared-signin/signout_stamp.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using vesko::fuzz::check;

// One UTF-8 character at the front of `s` (strict: no overlongs, surrogates or values past
// U+10FFFF); its length, or 0 when the bytes there are not one.
std::size_t char_at(std::string_view s, char32_t& c) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  if (b(0) < 0x80) return c = b(0), 1;
  std::size_t n = b(0) >= 0xF0 ? 4 : b(0) >= 0xE0 ? 3 : b(0) >= 0xC0 ? 2 : 0;
  if (n == 0 || s.size() < n) return 0;
  c = b(0) & (0xFF >> (n + 1));
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i) & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

// Unicode's White_Space property.
bool white(char32_t c) {
  static constexpr char32_t kSpaces[] = {0x09, 0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                         0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t s : kSpaces)
    if (c == s) return true;
  return c >= 0x2000 && c <= 0x200A;
}

std::int64_t reference(std::string_view content) {
  std::u32string chars;
  for (std::string_view rest = content; !rest.empty();) {
    char32_t c = 0;
    const std::size_t n = char_at(rest, c);
    if (n == 0) return 0;
    chars += c;
    rest.remove_prefix(n);
  }
  std::size_t from = 0, to = chars.size();
  while (from < to && white(chars[from])) ++from;
  while (to > from && white(chars[to - 1])) --to;
  bool negative = false;
  if (from < to && (chars[from] == '+' || chars[from] == '-')) negative = chars[from++] == '-';
  if (from == to) return 0;
  __int128 value = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (chars[i] < '0' || chars[i] > '9') return 0;
    value = value * 10 + (chars[i] - '0');
    if (value > static_cast<__int128>(std::numeric_limits<std::int64_t>::max()) + 1) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int64_t>::max()) return 0;
  return static_cast<std::int64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vesko::signin::parse_signed_out_at;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const std::int64_t got = parse_signed_out_at(content);
  const std::int64_t want = reference(content);
  check(got == want,
        "read " + std::to_string(got) + " where the file's rules give " + std::to_string(want),
        content);
  if (size >= sizeof(std::int64_t)) {
    std::int64_t stamp = 0;
    std::memcpy(&stamp, data, sizeof stamp);
    const std::string line = std::to_string(stamp) + "\n";
    check(parse_signed_out_at(line) == stamp, "the writer's form does not read back", line);
  }
  return 0;
}
