#pragma once
// The parser's failure texts: a short reason, shown as it stands.

namespace whatwg {

inline constexpr const char* kInvalidUtf8 = "invalid UTF-8";
inline constexpr const char* kMissingScheme = "missing scheme";
inline constexpr const char* kMissingHost = "missing host";
inline constexpr const char* kInvalidHost = "invalid host";
inline constexpr const char* kInvalidDomain = "invalid domain name";
inline constexpr const char* kInvalidIpv4 = "invalid IPv4 address";
inline constexpr const char* kInvalidIpv6 = "invalid IPv6 address";
inline constexpr const char* kInvalidPort = "invalid port";

}  // namespace whatwg
