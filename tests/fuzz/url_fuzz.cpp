// The URL parser on any bytes. Beyond not crashing, two facts the URL Standard guarantees: the
// serialisation of a parsed URL parses again to the same serialisation, and to the same origin
// (the permission check and the own-page gate compare origins and hosts of re-read addresses).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "url/url.h"

using vesko::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto first = whatwg::parse_url(input);
  if (!first) {
    check(!first.error().empty(), "a refusal without a reason", input);
    return 0;
  }
  const std::string href = first->href();
  auto again = whatwg::parse_url(href);
  check(again.has_value(), "the serialisation does not parse", std::string(input) + " -> " + href);
  check(again->href() == href, "parse(serialise) changes the serialisation",
        href + " -> " + again->href());
  check(again->origin() == first->origin(), "the serialisation has another origin",
        first->origin() + " vs " + again->origin());
  check(again->scheme == first->scheme && again->username == first->username &&
            again->password == first->password && again->host == first->host &&
            again->port == first->port && again->path == first->path &&
            again->query == first->query && again->fragment == first->fragment,
        "the serialisation reads back with other fields", href);
  check(href.starts_with(first->scheme + ":"), "the serialisation starts with another scheme",
        href);
  return 0;
}
