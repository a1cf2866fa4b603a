#include "url/idna.h"

#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "common/ascii.h"
#include "common/unicode_text.h"
#include "url/failure_texts.h"
#include "url/host.h"
#include "url/punycode.h"

namespace whatwg {
namespace {

using vesko::ascii_lower;
using vesko::is_ascii;
using vesko::is_ascii_alpha;
using vesko::is_ascii_digit;
using vesko::starts_with_ascii_ignoring_case;

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// libidn2's UTS #46 lookup: mapping, NFC, validity, punycode. Lower-cased result, or none.
std::optional<std::string> idn2_lookup(const std::string& label) {
  char* raw = nullptr;
  const int rc =
      idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()),
                     reinterpret_cast<uint8_t**>(&raw), IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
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
  if (!looked_up || !looked_up->starts_with("xn--")) return std::nullopt;
  auto mapped = punycode::decode(std::string_view(*looked_up).substr(4));
  if (!mapped) return std::nullopt;
  std::size_t next = 0;
  for (std::size_t i = 0; i < mapped->size(); ++i) {
    if ((*mapped)[i] != kPlaceholder) continue;
    const bool composes = i + 1 < mapped->size() && (*mapped)[i + 1] == kLongSolidus;
    if (next == set_aside.size() || composes) return std::nullopt;
    (*mapped)[i] = set_aside[next++];
  }
  if (next != set_aside.size()) return std::nullopt;
  if (std::all_of(mapped->begin(), mapped->end(), [](char32_t c) { return c < 0x80; })) {
    std::string ascii = vesko::encode_utf8(*mapped);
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
  if (!a_label.starts_with("xn--")) return false;
  const auto decoded = punycode::decode(std::string_view(a_label).substr(4));
  return !decoded || decoded->starts_with(U"xn--");
}

std::optional<std::string> label_to_ascii(std::string_view label) {
  const bool ascii = is_ascii(label);
  const bool a_label = starts_with_ascii_ignoring_case(label, "xn--");
  if (ascii && !a_label) return ascii_lower(label);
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
  if (!again || *again != ascii_lower(label)) return std::nullopt;
  return again;
}

}  // namespace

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
    const auto b1 = i + 2 < domain.size() ? static_cast<unsigned char>(domain[i + 1]) : 0;
    const auto b2 = i + 2 < domain.size() ? static_cast<unsigned char>(domain[i + 2]) : 0;
    const char32_t cp = static_cast<unsigned char>(domain[i]) == 0xEF && (b1 & 0xC0) == 0x80
                            ? 0xF000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F)
                            : 0;
    if (cp >= 0xFF01 && cp <= 0xFF5E) {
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

}  // namespace whatwg
