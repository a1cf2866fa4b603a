#include "url/url.h"

#include <string>

#include "url/special_scheme.h"

namespace whatwg {

bool Url::special() const {
  return is_special_scheme(scheme);
}

// The URL serializer, without "exclude fragment".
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

// The origin, serialised: a blob URL takes the origin of the http(s) URL in its path.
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

}  // namespace whatwg
