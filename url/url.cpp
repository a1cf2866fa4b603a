/*
 * Parses a URL string into a Url and writes a Url back out as text or as its origin. parse_url
 * checks and cleans the input, then a Parser walks it one byte at a time through a state machine
 * that fills the Url. Hosts take a path of their own from parse_host, which chooses between IPv6,
 * an opaque host, and a domain that goes through IDNA and may turn out to be IPv4. Text for the
 * other components passes through append_encoded with the set that fits the component. Failures
 * travel up as short texts in std::expected or std::optional, and the first one ends the parse.
 */
#include "url/url.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/ascii.h"
#include "common/unicode_text.h"

namespace whatwg {
namespace {

// Failure texts.
constexpr const char* kInvalidUtf8 = "invalid UTF-8";
constexpr const char* kMissingScheme = "missing scheme";
constexpr const char* kMissingHost = "missing host";
constexpr const char* kInvalidHost = "invalid host";
constexpr const char* kInvalidDomain = "invalid domain name";
constexpr const char* kInvalidIpv4 = "invalid IPv4 address";
constexpr const char* kInvalidIpv6 = "invalid IPv6 address";
constexpr const char* kInvalidPort = "invalid port";

constexpr char kEof = '\0';  // the parser tells the end apart by position, never by this value

using vesko::ascii_lower;
using vesko::equals_ascii_ignoring_case;
using vesko::hex_digit_value;
using vesko::is_ascii;
using vesko::is_ascii_alpha;
using vesko::is_ascii_digit;
using vesko::is_ascii_hex_digit;
using vesko::starts_with_ascii_ignoring_case;

// "file" has no entry, so is_special_scheme has to name it separately. The port state compares
// against this value to drop a redundant port.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "file" || default_port(scheme).has_value();
}

// ---- Percent-encoding -------------------------------------------------------------------------
// Every byte of a non-ASCII code point is in every set, so the sets are decided per byte.

enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Tells whether `c` must be escaped in the component that `set` stands for. Larger sets call this
// function for a smaller one and add to it: path builds on query, and userinfo builds on path.
constexpr bool computes_in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery:
      return computes_in_encode_set(c, EncodeSet::kQuery) || c == '\'';
    case EncodeSet::kPath:
      return computes_in_encode_set(c, EncodeSet::kQuery) || c == '?' || c == '`' || c == '{' ||
             c == '}';
    case EncodeSet::kUserinfo:
      // The range '[' to '^' covers '[', '\', ']' and '^', which are neighbours in ASCII.
      return computes_in_encode_set(c, EncodeSet::kPath) || c == '/' || c == ':' || c == ';' ||
             c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

// One bit per set for every byte, worked out at compile time: this runs for each input byte.
constexpr auto kEncodeSets = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    for (int set = 0; set <= static_cast<int>(EncodeSet::kUserinfo); ++set) {
      if (computes_in_encode_set(static_cast<unsigned char>(c), static_cast<EncodeSet>(set))) {
        // Bit number `set` of a byte's entry says whether that byte is in the set, so the
        // enumerators must keep values below 8.
        table[c] |= static_cast<std::uint8_t>(1u << set);
      }
    }
  }
  return table;
}();

bool in_encode_set(unsigned char c, EncodeSet set) {
  return (kEncodeSets[c] >> static_cast<int>(set)) & 1u;
}

// Writes one byte, as it is or as '%' and two upper-case hex digits. The two bytes of U+00E9
// arrive in two calls and give "%C3%A9". '%' is in no set, so an escape already in the input is
// not escaped again.
void append_encoded(std::string& out, char c, EncodeSet set) {
  const auto b = static_cast<unsigned char>(c);
  if (!in_encode_set(b, set)) {
    out += c;
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // The bound requires both digits to be present, so a '%' near the end is copied as it stands.
    if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex_digit(in[i + 1]) &&
        is_ascii_hex_digit(in[i + 2])) {
      out += static_cast<char>(hex_digit_value(in[i + 1]) * 16 + hex_digit_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// ---- Hosts -----------------------------------------------------------------------------------

bool is_forbidden_host_char(char c) {
  // '%' is missing here on purpose for the callers: an opaque host keeps its escapes, while
  // is_forbidden_domain_char adds '%' for domains, which are checked after decoding.
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_char(char c) {
  const auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_char(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

// Cuts `s` at each separator and keeps empty parts, so "a..b" gives three parts and an empty
// string gives one. The result therefore has at least one part, and callers use back() without a
// check. The parts are views into `s` and must not outlive its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// One IPv4 part: decimal, "0x" hex or leading-zero octal. Values past 2^32 are clamped, which
// keeps them out of range without overflowing.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  // An empty part is no number, but "0x" alone is one: its prefix goes, no digits follow, and the
  // value stays 0.
  if (in.empty()) return std::nullopt;
  int radix = 10;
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
    // A digit outside the radix refuses the whole part, such as the 8 in "08", which is read as
    // octal.
    if (digit < 0) return std::nullopt;
    value = value * radix + digit;
    if (value > (std::uint64_t{1} << 32)) value = std::uint64_t{1} << 32;
  }
  return value;
}

// Decides whether a domain has to be read as an IPv4 address by looking at its last label,
// ignoring one trailing dot.
bool ends_in_number(std::string_view domain) {
  auto parts = split(domain, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  // All-digit labels count even when they do not parse: "example.08" goes on to parse_ipv4 and
  // fails there, and is not accepted as a domain name.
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
  // With n parts the last one has 5 - n bytes: for "127.1" it must be below 2^24. A single part
  // must be below 2^32, which is why a value clamped to 2^32 is still refused.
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

std::expected<std::string, std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto fail = std::unexpected(kInvalidIpv6);

  if (!in.empty() && in[0] == ':') {
    if (p + 1 >= in.size() || in[p + 1] != ':') return fail;
    p += 2;
    // `compress` is the index just after the "::", where the pieces that follow it are first
    // stored. The piece skipped here stays zero.
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return fail;
    if (in[p] == ':') {
      // A second "::" would leave open how many zeros each one stands for.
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
      p -= length;
      // The IPv4 tail fills two pieces, so it can start at piece 6 at the latest.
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
            // A second digit after a leading 0 is refused, so "0" is fine and "01" is not.
            return fail;
          } else {
            v4 = *v4 * 10 + digit;
          }
          // Checked after every digit, so a long run of digits fails well before v4 could
          // overflow.
          if (*v4 > 255) return fail;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      // The loop above runs to the end of the input, so a shorter tail such as "1.2.3" is caught
      // here.
      if (numbers_seen != 4) return fail;
      break;
    } else if (p < in.size() && in[p] == ':') {
      ++p;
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
      // Moves the pieces after "::" to the right end, last one first. For "1::2", compress is 2
      // and the 2 sits in address[2]; one swap puts it in address[7] and leaves a zero behind.
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail;
  }

  // Compress the first longest run of two or more zero pieces.
  std::optional<std::size_t> run_start;
  std::size_t run_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > run_len) {
      // 1:0:0:2:0:0:0:3 picks the second run because it is longer, and prints as "1:0:0:2::3".
      run_start = i;
      run_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 8; ++i) {
    if (run_start && i == *run_start) {
      out += i == 0 ? "::" : ":";
      // The loop's own increment steps over the last piece of the run.
      i += run_len - 1;
      continue;
    }
    std::string piece_text;
    // Builds the digits from the right without leading zeros; the empty() test makes a zero piece
    // print as "0".
    for (unsigned v = address[i]; v || piece_text.empty(); v >>= 4) {
      piece_text.insert(piece_text.begin(), kHex[v & 0xF]);
    }
    out += piece_text;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- IDNA ------------------------------------------------------------------------------------

// Punycode (RFC 3492), for the A-label fallback below.
namespace punycode {
// These are the parameters RFC 3492 fixes for Punycode. Changing one would produce labels that
// other implementations read differently.
constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kInitialBias = 72, kInitialN = 0x80;
constexpr std::uint32_t kMax = 0xFFFFFFFFu;

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  // The limit is 35 * 26 / 2 = 455. Each division by 35 stands for one more digit, and raises the
  // bias by a full base.
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  return k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
}

// Maps 0..25 to 'a'..'z' and 26..35 to '0'..'9'.
char encode_digit(std::uint32_t d) {
  return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26);
}

std::optional<std::string> encode(std::u32string_view input) {
  std::string out;
  for (char32_t c : input) {
    if (c < 0x80) out += static_cast<char>(c);
  }
  const std::uint32_t basic = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basic;
  if (basic > 0) out += '-';
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  while (handled < input.size()) {
    std::uint32_t m = kMax;
    for (char32_t c : input) {
      // Finds the smallest code point not yet handled; the next round of insertions deals with all
      // its occurrences.
      if (c >= n && c < m) m = c;
    }
    // Dividing the room that is left, before multiplying, finds an overflow that the product
    // itself would hide by wrapping.
    if (m - n > (kMax - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta == 0) return std::nullopt;
      if (c != n) continue;
      std::uint32_t q = delta;
      for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        // A digit at or above the threshold tells the decoder that more digits follow; the final
        // one, written after the loop, is below it.
        out += encode_digit(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      out += encode_digit(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

std::optional<std::u32string> decode(std::string_view input) {
  std::u32string out;
  // The last '-' is the separator, since the ASCII part may hold hyphens itself. Without one, the
  // whole input is digits.
  const auto delimiter = input.rfind('-');
  std::size_t in = 0;
  if (delimiter != std::string_view::npos) {
    for (char c : input.substr(0, delimiter)) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      out += static_cast<char32_t>(c);
    }
    in = delimiter + 1;
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (in < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      // The input ended in the middle of a number: the last digit read was not below its
      // threshold.
      if (in >= input.size()) return std::nullopt;
      const char c = input[in++];
      const std::uint32_t digit = is_ascii_digit(c)   ? c - '0' + 26
                                  : is_ascii_alpha(c) ? ascii_lower(c) - 'a'
                                                      : kBase;
      if (digit >= kBase || digit > (kMax - i) / w) return std::nullopt;
      i += digit * w;
      const std::uint32_t t = threshold(k, bias);
      if (digit < t) break;
      if (w > kMax / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const auto points = static_cast<std::uint32_t>(out.size() + 1);
    bias = adapt(i - old_i, points, old_i == 0);
    if (i / points > kMax - n) return std::nullopt;
    // i counts over positions and code points together. For "bcher-kva" it is 745 with 6 possible
    // positions: 745 / 6 = 124 raises n to 0xFC, and the remainder 1 is where it goes.
    n += i / points;
    i %= points;
    if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return out;
}
}  // namespace punycode

// Lets unique_ptr release the C string that libidn2 allocates, which needs free and not delete.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// libidn2's UTS #46 lookup: mapping, NFC, validity, punycode. Lower-cased result, or none.
std::optional<std::string> idn2_lookup(const std::string& label) {
  char* raw = nullptr;
  const int rc =
      idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()),
                     reinterpret_cast<uint8_t**>(&raw), IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  // Ownership is taken before the result code is looked at, so the string is released on the
  // failure path too.
  std::unique_ptr<char, FreeDeleter> owned(raw);
  if (rc != IDN2_OK || !owned) return std::nullopt;
  return ascii_lower(owned.get());
}

// libidn2 also applies IDNA2008's rules, which refuse ASCII symbols ('_', '~', '*', ...) and some
// hyphen placements in a Unicode label; the URL Standard's UTS #46 settings allow both. Such ASCII
// is never mapped, so it is set aside behind a placeholder letter for libidn2's run and put back
// into the mapped label, which is then encoded again. A placeholder that the label already holds,
// or that the mapping produced, makes the counts differ and the label fails: refusal is the safe
// side.
constexpr char32_t kPlaceholder = U'\u9FA4';

// Runs a label through libidn2 with its ASCII symbols, hyphens included, replaced by placeholders,
// then puts them back in their original order. Returns none when a step fails or when there was
// nothing to set aside, since a second lookup of the same label would change nothing. The label is
// taken by value because it is edited in place.
std::optional<std::string> lookup_with_ascii_set_aside(std::u32string label) {
  // NFC composes '=' (and '<', '>') with a following U+0338; such a pair stays for libidn2.
  constexpr char32_t kLongSolidus = U'\u0338';
  std::u32string set_aside;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    if (c == kPlaceholder) return std::nullopt;
    const bool composes = i + 1 < label.size() && label[i + 1] == kLongSolidus;
    if (c < 0x80 && !is_ascii_alpha(static_cast<char>(c)) &&
        !is_ascii_digit(static_cast<char>(c)) && !composes) {
      set_aside += c;
      label[i] = kPlaceholder;
    }
  }
  if (set_aside.empty()) return std::nullopt;
  const auto looked_up = idn2_lookup(vesko::encode_utf8(label));
  // The placeholder is not ASCII, so a label that still holds one comes back in "xn--" form.
  // Anything else has lost its placeholders.
  if (!looked_up || !looked_up->starts_with("xn--")) return std::nullopt;
  auto mapped = punycode::decode(std::string_view(*looked_up).substr(4));
  if (!mapped) return std::nullopt;
  std::size_t next = 0;
  for (std::size_t i = 0; i < mapped->size(); ++i) {
    if ((*mapped)[i] != kPlaceholder) continue;
    const bool composes = i + 1 < mapped->size() && (*mapped)[i + 1] == kLongSolidus;
    // Stops when the mapping left more placeholders than symbols, or when a symbol would land
    // before U+0338, where NFC would have composed the two.
    if (next == set_aside.size() || composes) return std::nullopt;
    (*mapped)[i] = set_aside[next++];
  }
  // Fewer placeholders than symbols means that some were lost, and the symbols can no longer be
  // matched to their places.
  if (next != set_aside.size()) return std::nullopt;
  // The mapping can turn the non-ASCII letters into ASCII, as U+210C becomes "h". With the symbols
  // back in place nothing is left to encode, and the label is returned as plain text.
  if (std::all_of(mapped->begin(), mapped->end(), [](char32_t c) { return c < 0x80; })) {
    std::string ascii = vesko::encode_utf8(*mapped);
    // Plain text that starts like an A-label would be taken for one without ever having been
    // checked as one.
    if (starts_with_ascii_ignoring_case(ascii, "xn--")) return std::nullopt;
    return ascii;
  }
  auto encoded = punycode::encode(*mapped);
  if (!encoded) return std::nullopt;
  return "xn--" + *encoded;
}

// A Unicode label whose mapped form begins with "xn--" would be read as an A-label, which it
// cannot be; UTS #46 refuses it, while libidn2 encodes it once more.
bool maps_to_a_label_prefix(const std::string& a_label) {
  // Results without the prefix hold no encoded text, so they pass. One that cannot be decoded
  // counts as a match below, and the caller refuses it.
  if (!a_label.starts_with("xn--")) return false;
  const auto decoded = punycode::decode(std::string_view(a_label).substr(4));
  return !decoded || decoded->starts_with(U"xn--");
}

// Maps one label by kind. Plain ASCII is lower-cased, a Unicode label goes through libidn2 with
// the set-aside lookup as its fallback, and an ASCII label starting with "xn--" must prove to be
// valid. None means that the whole domain fails.
std::optional<std::string> label_to_ascii(std::string_view label) {
  const bool ascii = is_ascii(label);
  const bool a_label = starts_with_ascii_ignoring_case(label, "xn--");
  if (ascii && !a_label) return ascii_lower(label);
  // Punycode is ASCII, so a label with the prefix and other characters is neither kind.
  if (a_label && !ascii) return std::nullopt;
  // libidn2 reads C strings: a NUL would cut the label short and hide it from later checks.
  if (label.find('\0') != std::string_view::npos) return std::nullopt;
  if (!ascii) {
    auto out = idn2_lookup(std::string(label));
    if (!out) out = lookup_with_ascii_set_aside(vesko::decode_utf8(label));
    if (!out || maps_to_a_label_prefix(*out)) return std::nullopt;
    return out;
  }
  if (auto direct = idn2_lookup(std::string(label))) return direct;
  // An A-label stands as it is only when it already is the mapped form of what it encodes.
  const auto decoded = punycode::decode(label.substr(4));
  if (!decoded) return std::nullopt;
  auto again = lookup_with_ascii_set_aside(*decoded);
  // Encoding the decoded text again must give the same label, otherwise two spellings of one name
  // would both be accepted.
  if (!again || *again != ascii_lower(label)) return std::nullopt;
  return again;
}

// UTS #46 ToASCII as the URL Standard sets it up (non-transitional, no STD3 rules, no hyphen or
// DNS length checks). Labels that are ASCII and not "xn--" only need lower-casing, which is the
// standard's own fast path; the rest go through libidn2 one label at a time, so that an ASCII
// label beside a Unicode one is never held to IDNA2008's hyphen rules.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  // Full-width ASCII (U+FF01..U+FF5E) maps to ASCII, and the ideographic full stops separate
  // labels like '.'. Mapping them first keeps ASCII symbols that they stand for away from
  // libidn2's IDNA2008 rules, as for ASCII typed as such.
  std::string mapped;
  mapped.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size(); ++i) {
    // Near the end both bytes read as 0, which fails the test for a continuation byte, so cp
    // becomes 0 and the byte is copied unchanged.
    const auto b1 = i + 2 < domain.size() ? static_cast<unsigned char>(domain[i + 1]) : 0;
    const auto b2 = i + 2 < domain.size() ? static_cast<unsigned char>(domain[i + 2]) : 0;
    const char32_t cp = static_cast<unsigned char>(domain[i]) == 0xEF && (b1 & 0xC0) == 0x80
                            ? 0xF000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F)
                            : 0;
    if (cp >= 0xFF01 && cp <= 0xFF5E) {
      // Full-width forms lie 0xFEE0 above their ASCII twins: U+FF21 becomes 0x41, 'A'. U+FF0E
      // becomes '.', and so separates labels in the split below.
      mapped += static_cast<char>(cp - 0xFEE0);
      i += 2;
    } else if (cp == 0xFF61 || domain.substr(i).starts_with("\xE3\x80\x82")) {
      mapped += '.';
      i += 2;
    } else {
      mapped += domain[i];
    }
  }
  std::string out;
  out.reserve(mapped.size());
  bool first = true;
  // Empty labels are kept, so "a..b" and a trailing dot come through unchanged.
  for (auto label : split(mapped, '.')) {
    if (!first) out += '.';
    first = false;
    auto ascii = label_to_ascii(label);
    if (!ascii) return std::unexpected(kInvalidDomain);
    out += *ascii;
  }
  if (out.empty()) return std::unexpected(kInvalidDomain);
  return out;
}

// Used for schemes that are not special. The host is neither decoded nor mapped: forbidden
// characters fail, controls and non-ASCII bytes are escaped, and an empty host stays empty.
std::expected<std::string, std::string> parse_opaque_host(std::string_view in) {
  std::string out;
  for (char c : in) {
    if (is_forbidden_host_char(c)) return std::unexpected(kInvalidHost);
    append_encoded(out, c, EncodeSet::kC0Control);
  }
  return out;
}

// Picks the host form. '[' always means IPv6, then non-special schemes take the opaque form, and
// the rest is handled as a domain in an order that matters: decode, check UTF-8, map to ASCII, and
// only then test characters and look for IPv4.
std::expected<std::string, std::string> parse_host(std::string_view in, bool special) {
  if (in.starts_with('[')) {
    if (!in.ends_with(']') || in.size() < 2) return std::unexpected(kInvalidIpv6);
    return parse_ipv6(in.substr(1, in.size() - 2));
  }
  if (!special) return parse_opaque_host(in);
  const std::string domain = percent_decode(in);
  if (!vesko::valid_utf8(domain)) return std::unexpected(kInvalidDomain);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  // The test has to follow decoding and mapping, because both can produce such characters: "a%2Fb"
  // has become "a/b" by now.
  if (std::any_of(ascii->begin(), ascii->end(), is_forbidden_domain_char)) {
    return std::unexpected(kInvalidDomain);
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---- Paths -----------------------------------------------------------------------------------

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// The path state rewrites '|' to ':' in a leading drive letter before storing it, so shorten_path
// needs to recognise this form alone.
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool is_single_dot(std::string_view s) {
  // Path escapes are not decoded, so the escaped spelling of a dot has to be matched as text, in
  // either case.
  return s == "." || equals_ascii_ignoring_case(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ascii_ignoring_case(s, ".%2e") ||
         equals_ascii_ignoring_case(s, "%2e.") || equals_ascii_ignoring_case(s, "%2e%2e");
}

// The steps of the parser. kScheme sends the input down one of four routes: file, special with
// authority, a path or authority after a single '/', or an opaque path. The routes with a
// hierarchical path meet again in kPath, and kQuery and kFragment close them all.
enum class State {
  kSchemeStart,
  kScheme,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kPathOrAuthority,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// The basic URL parser without a base URL or a state override.
class Parser {
 public:
  // Expects input that is already valid UTF-8 and stripped as parse_url does it; nothing here
  // repeats those checks.
  explicit Parser(std::string input) : in_(std::move(input)) {}

  // Feeds the bytes to step() one by one, then the end of input as a step of its own, so that a
  // state can finish what it has in its buffer. The result is moved out, so a Parser is good for
  // one run.
  std::expected<Url, std::string> run() {
    for (p_ = 0;; ++p_) {
      const bool eof = p_ >= in_.size();
      const char c = eof ? kEof : in_[p_];
      if (auto failure = step(c, eof)) return std::unexpected(std::move(*failure));
      // A state may step back at the end to hand the end to the next state.
      if (eof && p_ >= in_.size()) break;
    }
    // An opaque path was written to url_.path directly. Otherwise the segments are joined only
    // now, because ".." may still remove one while parsing.
    if (!opaque_path_) {
      for (const auto& segment : segments_) {
        url_.path += '/';
        url_.path += segment;
      }
    }
    return std::move(url_);
  }

 private:
  std::string_view remaining() const {
    return p_ + 1 < in_.size() ? std::string_view(in_).substr(p_ + 1) : std::string_view();
  }

  // Moves back one position; the loop's increment then hands the same character in again.
  void reprocess() { --p_; }

  void shorten_path() {
    if (url_.scheme == "file" && segments_.size() == 1 &&
        is_normalized_windows_drive_letter(segments_[0])) {
      return;
    }
    if (!segments_.empty()) segments_.pop_back();
  }

  bool special() const { return special_; }

  // Parses the buffer as the host and moves on to `next`; the failure text otherwise.
  std::optional<std::string> take_host(State next) {
    auto host = parse_host(buffer_, special());
    if (!host) return host.error();
    url_.host = std::move(*host);
    // The port state collects its digits in the same buffer, so the host text must be gone before
    // it starts.
    buffer_.clear();
    state_ = next;
    return std::nullopt;
  }

  // Ends of an authority or path component. For special schemes '\' counts as '/'.
  bool ends_component(char c, bool eof) const {
    return eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }

  // Handles one byte, or the end, in the current state. It returns a failure text, or none to go
  // on. Besides state_, a state may change p_: forward to swallow a byte, or back to have bytes
  // read again by the next state.
  std::optional<std::string> step(char c, bool eof) {
    switch (state_) {
      case State::kSchemeStart:
        if (!eof && is_ascii_alpha(c)) {
          buffer_ += ascii_lower(c);
          state_ = State::kScheme;
          return std::nullopt;
        }
        return kMissingScheme;

      case State::kScheme:
        if (!eof && (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer_ += ascii_lower(c);
          return std::nullopt;
        }
        // This also catches input that has no ':' at all, such as "example", since a relative
        // reference needs a base URL.
        if (eof || c != ':') return kMissingScheme;
        url_.scheme = std::move(buffer_);
        buffer_.clear();
        // Stored before any later state runs, because the treatment of '\', hosts and queries
        // depends on it.
        special_ = is_special_scheme(url_.scheme);
        if (url_.scheme == "file") {
          state_ = State::kFile;
        } else if (special()) {
          state_ = State::kSpecialAuthoritySlashes;
        } else if (remaining().starts_with('/')) {
          state_ = State::kPathOrAuthority;
          // Skips the '/' just seen by remaining(), so the next state starts on the byte after
          // "scheme:/".
          ++p_;
        } else {
          opaque_path_ = true;
          state_ = State::kOpaquePath;
        }
        return std::nullopt;

      case State::kSpecialAuthoritySlashes:
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with('/')) {
          ++p_;
        } else {
          reprocess();
        }
        return std::nullopt;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (eof || (c != '/' && c != '\\')) {
          state_ = State::kAuthority;
          reprocess();
        }
        return std::nullopt;

      case State::kPathOrAuthority:
        if (!eof && c == '/') {
          state_ = State::kAuthority;
        } else {
          state_ = State::kPath;
          reprocess();
        }
        return std::nullopt;

      case State::kAuthority:
        if (!eof && c == '@') {
          // An earlier '@' turned out to belong to the userinfo, so it is put back in escaped
          // form: "a@b@h" gives the user name "a%40b".
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char b : buffer_) {
            // The first ':' splits name from password and is dropped; later ones are part of the
            // password and get escaped, so "u:p:q@h" has the password "p%3Aq".
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_encoded(password_token_seen_ ? url_.password : url_.username, b,
                           EncodeSet::kUserinfo);
          }
          buffer_.clear();
        } else if (ends_component(c, eof)) {
          // Userinfo must be followed by a host, even for schemes that allow an empty one.
          if (at_sign_seen_ && buffer_.empty()) return kMissingHost;
          // Goes back to the first byte after the last '@', or after the slashes. The buffer holds
          // exactly the bytes read since then, and the extra 1 makes up for the loop's increment.
          p_ -= buffer_.size() + 1;
          buffer_.clear();
          state_ = State::kHost;
        } else {
          buffer_ += c;
        }
        return std::nullopt;

      case State::kHost:
        // Inside brackets a ':' belongs to an IPv6 address and does not start a port.
        if (!eof && c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return kMissingHost;
          return take_host(State::kPort);
        } else if (ends_component(c, eof)) {
          reprocess();
          if (special() && buffer_.empty()) return kMissingHost;
          return take_host(State::kPathStart);
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_ += c;
        }
        return std::nullopt;

      case State::kPort:
        if (!eof && is_ascii_digit(c)) {
          buffer_ += c;
        } else if (ends_component(c, eof)) {
          // A ':' with no digits after it is accepted and leaves the port unset.
          if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + (d - '0');
              // Testing inside the loop keeps the value small, so even a very long run of digits
              // cannot overflow; leading zeros do no harm.
              if (port > 65535) return kInvalidPort;
            }
            // Schemes without a default compare unequal to any port, so theirs is kept. For
            // "http", both 80 and 0080 are dropped.
            if (default_port(url_.scheme) == port) {
              url_.port.reset();
            } else {
              url_.port = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
          }
          state_ = State::kPathStart;
          reprocess();
        } else {
          return kInvalidPort;
        }
        return std::nullopt;

      case State::kFile:
        url_.host = "";
        if (!eof && (c == '/' || c == '\\')) {
          state_ = State::kFileSlash;
        } else {
          state_ = State::kPath;
          reprocess();
        }
        return std::nullopt;

      case State::kFileSlash:
        if (!eof && (c == '/' || c == '\\')) {
          state_ = State::kFileHost;
        } else {
          state_ = State::kPath;
          reprocess();
        }
        return std::nullopt;

      case State::kFileHost:
        if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          // The ending byte is handed on in all three cases below, since the path states need to
          // see it.
          reprocess();
          if (is_windows_drive_letter(buffer_)) {
            // The drive letter stays in the buffer and becomes the first path segment.
            state_ = State::kPath;
          } else if (buffer_.empty()) {
            url_.host = "";
            state_ = State::kPathStart;
          } else {
            auto host = parse_host(buffer_, true);
            if (!host) return host.error();
            // The comparison works on the parsed host, so "LOCALHOST" is matched too, being
            // lower-cased by then.
            url_.host = *host == "localhost" ? "" : std::move(*host);
            buffer_.clear();
            state_ = State::kPathStart;
          }
        } else {
          buffer_ += c;
        }
        return std::nullopt;

      case State::kPathStart:
        if (special()) {
          state_ = State::kPath;
          if (eof || (c != '/' && c != '\\')) reprocess();
        } else if (!eof && c == '?') {
          url_.query = "";
          state_ = State::kQuery;
        } else if (!eof && c == '#') {
          url_.fragment = "";
          state_ = State::kFragment;
        } else if (!eof) {
          state_ = State::kPath;
          if (c != '/') reprocess();
        }
        return std::nullopt;

      case State::kPath:
        if (ends_component(c, eof)) {
          const bool slash = !eof && (c == '/' || (special() && c == '\\'));
          if (is_double_dot(buffer_)) {
            shorten_path();
            // A dot segment that ends the path leaves an empty segment, so that the path still
            // ends in '/': "/a/.." becomes "/" and "/a/." becomes "/a/".
            if (!slash) segments_.emplace_back();
          } else if (is_single_dot(buffer_)) {
            if (!slash) segments_.emplace_back();
          } else {
            // Only the first segment of a file path is a drive; "C|" becomes "C:" there and stays
            // as typed further on.
            if (url_.scheme == "file" && segments_.empty() && is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            segments_.push_back(std::move(buffer_));
          }
          buffer_.clear();
          if (!eof && c == '?') {
            // Makes the query present though still empty. The query state dereferences it, and
            // href() prints a '?' for it even when nothing follows.
            url_.query = "";
            state_ = State::kQuery;
          } else if (!eof && c == '#') {
            url_.fragment = "";
            state_ = State::kFragment;
          }
        } else {
          append_encoded(buffer_, c, EncodeSet::kPath);
        }
        return std::nullopt;

      case State::kOpaquePath:
        if (!eof && c == '?') {
          url_.query = "";
          state_ = State::kQuery;
        } else if (!eof && c == '#') {
          url_.fragment = "";
          state_ = State::kFragment;
        } else if (!eof) {
          append_encoded(url_.path, c, EncodeSet::kC0Control);
        }
        return std::nullopt;

      case State::kQuery:
        if (eof || c == '#') {
          // Special schemes escape the apostrophe as well.
          const auto set = special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery;
          for (char b : buffer_) append_encoded(*url_.query, b, set);
          buffer_.clear();
          if (!eof) {
            url_.fragment = "";
            state_ = State::kFragment;
          }
        } else {
          buffer_ += c;
        }
        return std::nullopt;

      case State::kFragment:
        if (!eof) append_encoded(*url_.fragment, c, EncodeSet::kFragment);
        return std::nullopt;
    }
    return std::nullopt;
  }

  std::string in_;
  // Index of the current byte; it equals in_.size() while the end is being handled.
  std::size_t p_ = 0;
  State state_ = State::kSchemeStart;
  // Text of the component being read. It is shared by the states, so each one must leave it empty
  // unless the next state is meant to continue with it.
  std::string buffer_;
  Url url_;
  // Path segments, already escaped and without their slashes.
  std::vector<std::string> segments_;
  bool special_ = false;
  bool opaque_path_ = false;
  // Set at the first '@' of the authority: from then on a host is required and a further '@' is
  // escaped.
  bool at_sign_seen_ = false;
  // Kept across several '@' signs, so that text after a second one still goes to the password once
  // a ':' was seen.
  bool password_token_seen_ = false;
  bool inside_brackets_ = false;
};

}  // namespace

bool Url::special() const {
  return is_special_scheme(scheme);
}

// Joins the components again without escaping anything, as the parser stored them escaped already.
std::string Url::href() const {
  std::string out = scheme;
  out += ':';
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += *host;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  } else if (path.starts_with("//")) {
    // Without the "/." a path whose first segment is empty would read back as a host.
    out += "/.";
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

// Gives scheme, host and any non-default port, or "null" where there is no origin to compare. For
// a blob URL the path is parsed as a URL of its own; since the inner scheme must be http or https,
// the recursion goes one level deep.
std::string Url::origin() const {
  if (scheme == "blob") {
    auto inner = parse_url(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (!special() || scheme == "file" || !host) return "null";
  std::string out = scheme;
  out += "://";
  out += *host;
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  return out;
}

// Entry point: refuses invalid UTF-8, strips what the parser should not see and runs it on an own
// copy. The input view is not needed after the call.
std::expected<Url, std::string> parse_url(std::string_view input) {
  if (!vesko::valid_utf8(input)) return std::unexpected(kInvalidUtf8);
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
    input.remove_prefix(1);
  }
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
    input.remove_suffix(1);
  }
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char c : input) {
    // Removing these bytes cannot break a character, because multi-byte UTF-8 sequences hold no
    // byte below 0x80. A line break inside the scheme disappears as well.
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  return Parser(std::move(cleaned)).run();
}

}  // namespace whatwg
