#include "webview/acl.h"

#include <algorithm>

#include "common/ascii.h"

namespace wv {

namespace {

using vesko::ascii_lower;

bool is_scheme_char(char c, bool first) {
  if (first) return vesko::is_ascii_alpha(c);
  return vesko::is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.';
}

// Characters a pattern host may hold. Anything that would name a port, path, query, fragment,
// userinfo or a further pattern construct is refused rather than silently ignored.
bool is_host_char(char c) {
  return vesko::is_ascii_alphanumeric(c) || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::expected<LabelGlob, std::string> LabelGlob::compile(std::string_view pattern) {
  LabelGlob glob;
  glob.pattern_ = std::string(pattern);
  return glob;
}

bool LabelGlob::matches(std::string_view label) const {
  // Iterative wildcard match with one backtrack point: linear in practice, no recursion.
  std::string_view pat = pattern_;
  std::size_t p = 0, l = 0;
  std::size_t star = std::string_view::npos, star_l = 0;
  while (l < label.size()) {
    if (p < pat.size() && pat[p] == '*') {
      star = p++;
      star_l = l;
    } else if (p < pat.size() && pat[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++star_l;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

std::expected<RemotePattern, std::string> RemotePattern::compile(std::string_view pattern) {
  auto fail = [&](std::string_view why) {
    return std::unexpected("bad remote pattern \"" + std::string(pattern) +
                           "\": " + std::string(why));
  };
  std::size_t sep = pattern.find("://");
  if (sep == std::string_view::npos || sep == 0) return fail("expected scheme://host");
  std::string_view scheme = pattern.substr(0, sep);
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (!is_scheme_char(scheme[i], i == 0)) return fail("invalid scheme");
  }
  std::string_view host = pattern.substr(sep + 3);
  bool wildcard = false;
  if (host.starts_with("*.")) {
    wildcard = true;
    host.remove_prefix(2);
  }
  if (host.empty()) return fail("empty host");
  if (!std::ranges::all_of(host, is_host_char)) {
    return fail("only a host is allowed (no port, path, query, userinfo or other wildcard)");
  }
  if (host.front() == '.' || host.back() == '.' || host.find("..") != std::string_view::npos) {
    return fail("empty host label");
  }

  RemotePattern out;
  out.pattern_ = std::string(pattern);
  out.scheme_ = ascii_lower(scheme);
  out.host_ = ascii_lower(host);
  out.wildcard_ = wildcard;
  return out;
}

bool RemotePattern::matches(const whatwg::Url& page) const {
  if (page.scheme != scheme_) return false;
  // An omitted port in the pattern admits only the scheme's default, which the parser drops.
  if (page.port.has_value()) return false;
  if (!page.host.has_value()) return false;
  const std::string& host = *page.host;
  if (!wildcard_) return host == host_;
  // "*.domain": some non-empty run before ".domain"; the domain itself is not covered.
  return host.size() > host_.size() + 1 && host.ends_with(host_) &&
         host[host.size() - host_.size() - 1] == '.';
}

namespace {

bool origin_matches(const CallOrigin& entry, const PageOrigin& page) {
  if (entry.local) return page.local;
  if (page.local || !page.url.has_value() || !entry.remote.has_value()) return false;
  return entry.remote->matches(*page.url);
}

bool entry_matches(const AllowedEntry& entry, std::string_view window_label,
                   const PageOrigin& page) {
  if (!origin_matches(entry.origin, page)) return false;
  return std::ranges::any_of(entry.windows,
                             [&](const LabelGlob& glob) { return glob.matches(window_label); });
}

bool any_entry_matches(const std::map<std::string, std::vector<AllowedEntry>, std::less<>>& table,
                       std::string_view command, std::string_view window_label,
                       const PageOrigin& page) {
  auto it = table.find(command);
  if (it == table.end()) return false;
  return std::ranges::any_of(it->second, [&](const AllowedEntry& entry) {
    return entry_matches(entry, window_label, page);
  });
}

}  // namespace

std::expected<void, std::string> PermissionTable::check(std::string_view command,
                                                        std::string_view window_label,
                                                        const PageOrigin& origin) const {
  bool allowed = any_entry_matches(this->allowed, command, window_label, origin) &&
                 !any_entry_matches(this->denied, command, window_label, origin);
  if (allowed) return {};
  return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace wv
