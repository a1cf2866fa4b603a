/*
 * Routes a host by its first character and by whether the scheme is special. A bracketed host goes
 * to the IPv6 parser and a non-special one is screened and encoded byte by byte; the rest is
 * percent-decoded, mapped to ASCII, screened and, if its last label reads as a number, handed to
 * the IPv4 parser. Each step reads what the one before it produced, so their order matters.
 */
#include "url/host.h"

#include <algorithm>

#include "common/unicode_text.h"
#include "url/failure_texts.h"
#include "url/idna.h"
#include "url/ipv4.h"
#include "url/ipv6.h"
#include "url/percent_encoding.h"

namespace whatwg {
namespace {

// The forbidden host code points.
bool is_forbidden_host_char(char c) {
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

// The forbidden domain code points: the forbidden host code points, C0 controls, '%' and DEL.
bool is_forbidden_domain_char(char c) {
  const auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_char(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

// The opaque-host parser: a non-special URL's host is kept, C0 controls and non-ASCII encoded.
std::expected<std::string, std::string> parse_opaque_host(std::string_view in) {
  // An empty host passes and stays empty. '%' is not refused here, unlike in a domain.
  std::string out;
  for (char c : in) {
    if (is_forbidden_host_char(c)) return std::unexpected(kInvalidHost);
    append_encoded(out, c, EncodeSet::kC0Control);
  }
  return out;
}

}  // namespace

// The parts are views into `s`, so its text must outlive them. There is at least one part, which
// lets callers use back(): "" gives one empty part and "a." gives "a" and "".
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
  // Screening after decoding catches what an escape hid: "a%2Fb" has become "a/b" and is refused.
  // Decoding runs once, so "%2541" leaves "%41" and fails on its '%'.
  if (std::any_of(ascii->begin(), ascii->end(), is_forbidden_domain_char)) {
    return std::unexpected(kInvalidDomain);
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace whatwg
