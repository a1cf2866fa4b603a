#pragma once
// Command permissions: which commands a page may call, from which windows and origins.
// The layer checks every call against a PermissionTable before the invoke handler sees it.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace wv {

// A glob over a whole label: '*' stands for any run of characters, the empty run included.
class LabelGlob {
 public:
  static std::expected<LabelGlob, std::string> compile(std::string_view pattern);
  bool matches(std::string_view label) const;
  const std::string& pattern() const { return pattern_; }

 private:
  std::string pattern_;
};

// A remote origin pattern in the URL Pattern constructor-string form, without a path:
// "https://host" or "https://*.domain". It admits every path, query and fragment; userinfo is
// not compared; the port must be the scheme's default.
class RemotePattern {
 public:
  static std::expected<RemotePattern, std::string> compile(std::string_view pattern);
  bool matches(const whatwg::Url& page) const;
  const std::string& pattern() const { return pattern_; }

 private:
  std::string pattern_;
  std::string scheme_;
  std::string host_;  // exact host, or the suffix after "*." when wildcard_
  bool wildcard_ = false;
};

struct CallOrigin {
  bool local = false;                   // a page of the layer's local asset scheme
  std::optional<RemotePattern> remote;  // set when !local
};

struct AllowedEntry {
  CallOrigin origin;
  std::vector<LabelGlob> windows;
  std::vector<LabelGlob> webviews;  // always empty here
};

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;
};

struct PermissionGroup {
  std::string key;
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
};

// What the layer knows about a calling page: either a local asset page, or a committed address.
struct PageOrigin {
  bool local = false;
  std::optional<whatwg::Url> url;  // the engine's committed main-frame address when !local
};

struct PermissionTable {
  std::map<std::string, PermissionGroup> groups;
  std::map<std::string, std::vector<AllowedEntry>, std::less<>> allowed;
  std::map<std::string, std::vector<AllowedEntry>, std::less<>> denied;

  // Ok when some allowed entry of `command` matches both the origin and the window label;
  // otherwise the rejection text "Command NAME not allowed by ACL".
  std::expected<void, std::string> check(std::string_view command, std::string_view window_label,
                                         const PageOrigin& origin) const;
};

}  // namespace wv
