#pragma once
// WHATWG URL parsing for absolute addresses (no base URL). Special schemes
// (http, https, ws, wss, ftp, file) follow the URL Standard in full, hosts
// included (IDNA through libidn2, IPv4 number forms, IPv6); other schemes get
// the standard's opaque-host / opaque-path handling. The sources follow the standard's sections:
// host.cpp (with idna, ipv4 and ipv6), percent_encoding.cpp, parser.cpp (the state machine, one
// function per state) and serializer.cpp.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace whatwg {

struct Url {
  std::string scheme;    // lower case, without the ':'
  std::string username;  // percent-encoded as serialised
  std::string password;
  std::optional<std::string> host;      // serialised host: ASCII lower case, IPv4 dotted, [IPv6]
  std::optional<std::uint16_t> port;    // none when absent or the scheme's default
  std::string path;                     // serialised path ("/a/b", or an opaque path)
  std::optional<std::string> query;     // without the '?'
  std::optional<std::string> fragment;  // without the '#'

  bool special() const;
  std::string href() const;    // the standard's serialisation
  std::string origin() const;  // "scheme://host[:port]" for tuple origins, "null" otherwise
};

// Fails with a short reason when the input is not a valid absolute URL.
std::expected<Url, std::string> parse_url(std::string_view input);

}  // namespace whatwg
