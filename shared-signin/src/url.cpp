#include "shared-signin/url.h"

#include "common/unicode_text.h"

namespace vesko::signin {

std::string percent_encode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char b : bytes) {
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                            (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += static_cast<char>(b);
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::string next_path(std::string_view url) {
  std::string_view s = trim_white_space(url);
  if (auto scheme_end = s.find("://"); scheme_end != std::string_view::npos) {
    s.remove_prefix(scheme_end + 3);
  }
  auto at = s.find_first_of("/?#");
  if (at == std::string_view::npos) return "/";
  std::string out(s.substr(at));
  if (out.front() != '/') out.insert(out.begin(), '/');
  std::size_t slashes = 0;
  while (out.size() - slashes > 1 && out.compare(slashes, 2, "//") == 0) ++slashes;
  out.erase(0, slashes);
  return out;
}

std::string session_url(std::string_view ticket, std::string_view next, std::string_view base) {
  std::string out(base);
  out += "/api/sso/session?ticket=";
  out += percent_encode(ticket);
  out += "&next=";
  out += percent_encode(next);
  return out;
}

}  // namespace vesko::signin
