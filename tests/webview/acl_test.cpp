/*
 * Label globs, origin patterns and the permission table that joins them are checked in that order,
 * each from rows of input and expected verdict. A row's pattern is compiled first and matched
 * second; one that doesn't compile ends its test, while a wrong verdict is recorded and the next
 * row still runs. The last test puts compiled globs and patterns into a PermissionTable by hand
 * and checks the verdicts together with the exact refusal text. No page address is parsed and no
 * window is opened.
 */
#include "webview/acl.h"

#include <gtest/gtest.h>

namespace wv {
namespace {

// Pages are built by hand, as the parser would hand them over (lower case, default port
// dropped), so these rows test the matching alone.
whatwg::Url page(std::string scheme, std::string host,
                 std::optional<std::uint16_t> port = std::nullopt, std::string username = "") {
  whatwg::Url url;
  url.scheme = std::move(scheme);
  url.username = std::move(username);
  url.host = std::move(host);
  // An unset port stands for the scheme's default, so a row that passes 8443 describes another
  // origin than the same row without a port.
  url.port = port;
  url.path = "/";
  return url;
}

TEST(LabelGlob, MatchesWholeLabels) {
  struct Row {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // A star also takes an empty run: "private-*" accepts "private-" but not "private", which lacks
  // the dash. In "a*b*c" against "aXbYbZc" the stars can take "X" and "YbZ"; "aXcYb" fails because
  // no "c" follows its "b".
  const Row rows[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "", false},
      {"", "", true},
      {"", "x", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"private-*", "private-", true},
      {"private-*", "private-x-y", true},
      {"private-*", "private", false},
      {"private-*", "xprivate-", false},
      {"*-end", "-end", true},
      {"*-end", "a-end-end", true},
      {"*-end", "a-end-", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXcYb", false},
      {"a**b", "ab", true},
      {"?", "x", false},  // '?' is no metacharacter
      {"?", "?", true},
      {"[ab]", "a", false},                                              // nor are brackets
      {"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},  // no blow-up
  };
  for (const Row& row : rows) {
    auto glob = LabelGlob::compile(row.pattern);
    // Must stop the test here, since the next line dereferences the result.
    ASSERT_TRUE(glob.has_value()) << row.pattern;
    EXPECT_EQ(glob->matches(row.label), row.matches)
        << "\"" << row.pattern << "\" vs \"" << row.label << "\"";
  }
}

TEST(RemotePattern, MatchesOrigins) {
  struct Row {
    const char* pattern;
    whatwg::Url page;
    bool matches;
    const char* why;
  };
  // A leading "*." needs at least one non-empty label and its dot before the domain. So "x." and
  // "a.b." in front pass, while the bare domain, a lone dot and "evil" glued on without a dot
  // don't.
  const Row rows[] = {
      {"https://app.vesko.ir", page("https", "app.vesko.ir"), true, "exact host"},
      {"https://app.vesko.ir", page("http", "app.vesko.ir"), false, "scheme differs"},
      {"https://app.vesko.ir", page("https", "app.vesko.ir", 8443), false, "other port"},
      {"https://app.vesko.ir", page("https", "x.app.vesko.ir"), false, "no implicit subdomains"},
      {"https://app.vesko.ir", page("https", "app.vesko.ir", std::nullopt, "u"), true,
       "userinfo ignored"},
      {"HTTPS://App.Vesko.IR", page("https", "app.vesko.ir"), true, "pattern lower-cased"},
      {"https://*.vesko.ir", page("https", "x.vesko.ir"), true, "one label"},
      {"https://*.vesko.ir", page("https", "a.b.vesko.ir"), true, "two labels"},
      {"https://*.vesko.ir", page("https", "vesko.ir"), false, "domain itself"},
      {"https://*.vesko.ir", page("https", ".vesko.ir"), false, "empty label before"},
      {"https://*.vesko.ir", page("https", "evilvesko.ir"), false, "suffix without dot"},
      {"https://*.vesko.ir", page("https", "x.vesko.ir.evil.test"), false, "domain inside"},
      {"https://*.vesko.ir", page("https", "x.vesko.ir", 444), false, "other port"},
      {"https://*.vesko.ir", page("http", "x.vesko.ir"), false, "scheme differs"},
  };
  for (const Row& row : rows) {
    auto pattern = RemotePattern::compile(row.pattern);
    // The streamed text is evaluated only when the assertion fails, so error() is never called on
    // a pattern that compiled.
    ASSERT_TRUE(pattern.has_value()) << row.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern->matches(row.page), row.matches) << row.pattern << ": " << row.why;
  }

  // The host keeps its default, as for an address that has none; matching must answer false for
  // it.
  whatwg::Url no_host;
  no_host.scheme = "https";
  EXPECT_FALSE(RemotePattern::compile("https://app.vesko.ir")->matches(no_host));
}

TEST(RemotePattern, RefusesWhatItCannotHonour) {
  // The accepted form is a scheme, "://" and a host, optionally led by "*.". A port or path that
  // was accepted but ignored would make a rule wider than its text reads, so compiling has to
  // fail, even for a lone trailing slash.
  for (const char* bad :
       {"", "app.vesko.ir", "://app.vesko.ir", "https://", "https://*.", "https://*",
        "https://a.*.ir", "https://app.vesko.ir:8443", "https://app.vesko.ir/",
        "https://app.vesko.ir/path", "https://u@app.vesko.ir", "https://app.vesko.ir?q",
        "https://app..ir", "https://.vesko.ir", "1ttps://app.vesko.ir"}) {
    EXPECT_FALSE(RemotePattern::compile(bad).has_value()) << "\"" << bad << "\"";
  }
}

TEST(PermissionTable, CheckNeedsOriginAndWindowOfOneEntry) {
  PermissionTable table;
  // Dereferences without a check, so pass only patterns that compile.
  auto glob = [](const char* p) { return *LabelGlob::compile(p); };
  // The two entries share neither origin nor window, which lets the crossed calls below show that
  // both conditions must hold within a single entry.
  table.allowed["cmd"] = {
      AllowedEntry{CallOrigin{true, std::nullopt}, {glob("local-only")}, {}},
      AllowedEntry{CallOrigin{false, *RemotePattern::compile("https://a.test")}, {glob("w-*")}, {}},
  };
  const PageOrigin local{true, std::nullopt};
  const PageOrigin remote{false, page("https", "a.test")};

  EXPECT_TRUE(table.check("cmd", "local-only", local).has_value());
  EXPECT_TRUE(table.check("cmd", "w-1", remote).has_value());
  // Window of one entry with the origin of the other: refused.
  EXPECT_EQ(table.check("cmd", "w-1", local).error(), "Command cmd not allowed by ACL");
  EXPECT_EQ(table.check("cmd", "local-only", remote).error(), "Command cmd not allowed by ACL");
  // A command without entries is refused with the same wording as one whose entries don't match.
  EXPECT_EQ(table.check("other", "w-1", remote).error(), "Command other not allowed by ACL");

  // A matching denied entry overrides the allowance.
  table.denied["cmd"] = {AllowedEntry{CallOrigin{true, std::nullopt}, {glob("*")}, {}}};
  EXPECT_FALSE(table.check("cmd", "local-only", local).has_value());
  // The denied entry names the local origin only, so its "*" window glob doesn't touch this remote
  // call.
  EXPECT_TRUE(table.check("cmd", "w-1", remote).has_value());
}

}  // namespace
}  // namespace wv
