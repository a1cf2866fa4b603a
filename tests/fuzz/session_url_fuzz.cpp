// percent_encode, next_path and the session hand-off address they build, on any bytes: the
// encoding keeps only unreserved bytes and %XX and decodes back to its input; next_path gives
// one leading '/' and a tail of its input; and the hand-off address parses as a URL on the
// sign-in host whose query holds exactly the two encoded values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared-signin/url.h"
#include "tests/fuzz/fuzz_check.h"
#include "url/url.h"

namespace {

using vesko::fuzz::check;

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is not the encoder's form
}

void check_encoding(std::string_view input) {
  const std::string encoded = vesko::signin::percent_encode(input);
  check(encoded.size() <= 3 * input.size(), "longer than three times the input", input);
  std::string decoded;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      check(unreserved(encoded[i]), "a reserved byte left as it is", encoded);
      decoded += encoded[i];
      continue;
    }
    check(i + 2 < encoded.size(), "a cut-short %XX", encoded);
    const int hi = hex_value(encoded[i + 1]), lo = hex_value(encoded[i + 2]);
    check(hi >= 0 && lo >= 0, "not two upper-case hex digits after %", encoded);
    const char byte = static_cast<char>(hi * 16 + lo);
    check(!unreserved(byte), "an unreserved byte encoded", encoded);
    decoded += byte;
    i += 2;
  }
  check(decoded == input, "does not decode back to the input", encoded);
}

void check_next_path(std::string_view url) {
  const std::string next = vesko::signin::next_path(url);
  check(next.starts_with('/'), "next_path without a leading '/'", next);
  check(!next.starts_with("//"), "next_path with more than one leading '/'", next);
  // Past its slashes the result is a tail of the input, taken at a '/', '?' or '#'.
  const std::string_view rest = std::string_view(next).substr(1);
  if (!rest.empty()) {
    check(url.find(rest) != std::string_view::npos, "next_path is no part of its input",
          std::string(url) + " -> " + next);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_encoding(input);
  check_next_path(input);

  // The first half is the ticket, the rest the address whose next path follows it.
  const std::string_view ticket = input.substr(0, size / 2), address = input.substr(size / 2);
  const std::string next = vesko::signin::next_path(address);
  const std::string session = vesko::signin::session_url(ticket, next);
  auto parsed = whatwg::parse_url(session);
  check(parsed.has_value(), "the hand-off address does not parse", session);
  auto base = whatwg::parse_url(vesko::signin::SIGNIN_BASE);
  check(base.has_value() && parsed->origin() == base->origin(), "the hand-off leaves the host",
        session);
  check(parsed->path == "/api/sso/session", "the hand-off path changed", parsed->href());
  check(parsed->query == "ticket=" + vesko::signin::percent_encode(ticket) +
                             "&next=" + vesko::signin::percent_encode(next),
        "the query is not the two encoded values", parsed->href());
  check(!parsed->fragment.has_value(), "a fragment in the hand-off address", parsed->href());
  return 0;
}
