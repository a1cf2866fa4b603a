#include "webview/url.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

// Runs the reference script on the case table; fails the test when node is missing or breaks.
std::optional<nlohmann::json> node_reference() {
  if (std::system("command -v node >/dev/null 2>&1") != 0) {
    ADD_FAILURE() << "node is not on PATH: the URL differential test needs Node's built-in URL";
    return std::nullopt;
  }
  const std::string command =
      std::string("node '") + URL_TEST_REFERENCE + "' '" + URL_TEST_CASES + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot start: " << command;
    return std::nullopt;
  }
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
  const int status = pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the reference script failed: " << command;
    return std::nullopt;
  }
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array() || parsed.empty()) {
    ADD_FAILURE() << "the reference script printed no case list";
    return std::nullopt;
  }
  return parsed;
}

std::string search_of(const wv::Url& u) {
  return u.query && !u.query->empty() ? "?" + *u.query : "";
}
std::string hash_of(const wv::Url& u) {
  return u.fragment && !u.fragment->empty() ? "#" + *u.fragment : "";
}

TEST(UrlAgainstNode, EveryCaseMatchesFieldByField) {
  auto reference = node_reference();
  if (!reference) return;
  for (const auto& row : *reference) {
    const std::string input = row.at("input");
    SCOPED_TRACE("url_cases.txt line " + std::to_string(row.at("line").get<int>()) + ": " +
                 row.at("row").get<std::string>());
    const auto ours = wv::parse_url(input);
    if (!row.at("ok").get<bool>()) {
      EXPECT_FALSE(ours.has_value()) << "Node fails, we give " << ours->href();
      continue;
    }
    if (!ours) {
      ADD_FAILURE() << "Node gives " << row.at("href") << ", we fail: " << ours.error();
      continue;
    }
    const wv::Url& u = *ours;
    EXPECT_EQ(u.href(), row.at("href"));
    EXPECT_EQ(u.scheme + ":", row.at("protocol"));
    EXPECT_EQ(u.username, row.at("username"));
    EXPECT_EQ(u.password, row.at("password"));
    EXPECT_EQ(u.host.value_or(""), row.at("hostname"));
    EXPECT_EQ(u.port ? std::to_string(*u.port) : "", row.at("port"));
    EXPECT_EQ(u.path, row.at("pathname"));
    EXPECT_EQ(search_of(u), row.at("search"));
    EXPECT_EQ(hash_of(u), row.at("hash"));
    EXPECT_EQ(u.origin(), row.at("origin"));
    // A serialised URL parses back to itself.
    const auto again = wv::parse_url(u.href());
    EXPECT_EQ(again ? again->href() : again.error(), u.href());
  }
}

// What Node's getters flatten: none versus empty, and the port of a default.
struct Shape {
  const char* name;
  const char* input;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

TEST(UrlShape, NoneIsToldApartFromEmpty) {
  const std::vector<Shape> rows = {
      {"default port is none", "https://app.vesko.ir:443/", "app.vesko.ir", {}, {}, {}},
      {"default port with zeros is none",
       "https://app.vesko.ir:00443/",
       "app.vesko.ir",
       {},
       {},
       {}},
      {"port zero is kept", "https://app.vesko.ir:0/", "app.vesko.ir", 0, {}, {}},
      {"other port is kept", "https://app.vesko.ir:8443/", "app.vesko.ir", 8443, {}, {}},
      {"http default is none", "http://h:80/", "h", {}, {}, {}},
      {"another scheme's default stays", "https://h:80/", "h", 80, {}, {}},
      {"non-special scheme has no default", "sc://h:80/", "h", 80, {}, {}},
      {"empty port is none", "https://h:/", "h", {}, {}, {}},
      {"empty query and fragment", "https://h/?#", "h", {}, "", ""},
      {"no query or fragment", "https://h/", "h", {}, {}, {}},
      {"no host without slashes", "sc:/x", {}, {}, {}, {}},
      {"empty host with slashes", "sc:///x", "", {}, {}, {}},
      {"file has an empty host", "file:///x", "", {}, {}, {}},
      {"file localhost is the empty host", "file://localhost/x", "", {}, {}, {}},
      {"opaque path has no host", "about:blank", {}, {}, {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto u = wv::parse_url(row.input);
    ASSERT_TRUE(u.has_value()) << u.error();
    EXPECT_EQ(u->host, row.host);
    EXPECT_EQ(u->port, row.port);
    EXPECT_EQ(u->query, row.query);
    EXPECT_EQ(u->fragment, row.fragment);
  }
}

TEST(UrlShape, SpecialSchemesAreExactlyTheSix) {
  for (const char* s : {"http://h", "https://h", "ws://h", "wss://h", "ftp://h", "file:///"}) {
    EXPECT_TRUE(wv::parse_url(s)->special()) << s;
  }
  for (const char* s : {"app://localhost/", "about:blank", "httpx://h", "blob:https://h/"}) {
    EXPECT_FALSE(wv::parse_url(s)->special()) << s;
  }
}

// Inputs Node's URL cannot be handed (it takes strings of code points, never raw bytes).
TEST(UrlFailures, BytesThatAreNotUtf8AreRefused) {
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"lone continuation byte in path", std::string("https://h/\x80")},
      {"truncated sequence in host", std::string("https://\xC3.com/")},
      {"overlong slash", std::string("https://h/\xC0\xAF")},
      {"encoded surrogate", std::string("https://h/\xED\xA0\x80")},
      {"past U+10FFFF", std::string("https://h/\xF4\x90\x80\x80")},
  };
  for (const auto& [name, input] : rows) {
    SCOPED_TRACE(name);
    const auto u = wv::parse_url(input);
    ASSERT_FALSE(u.has_value());
    EXPECT_EQ(u.error(), "invalid UTF-8");
  }
}

TEST(UrlFailures, ReasonsAreShortTexts) {
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"/app/shipping", "missing scheme"},
      {"https://", "missing host"},
      {"https://user@/", "missing host"},
      {"https://h:65536/", "invalid port"},
      {"https://h:8a/", "invalid port"},
      {"https://1.2.3.4.5/", "invalid IPv4 address"},
      {"https://[1::2::3]/", "invalid IPv6 address"},
      {"https://a%00b/", "invalid domain name"},
      {"sc://a b/", "invalid host"},
  };
  for (const auto& [input, reason] : rows) {
    const auto u = wv::parse_url(input);
    ASSERT_FALSE(u.has_value()) << input;
    EXPECT_EQ(u.error(), reason) << input;
  }
}

// libidn2 holds Unicode labels to IDNA2008's repertoire, which is narrower than the UTS #46 tables
// behind Node's URL, and it refuses malformed A-labels that Node 20 lets through. We refuse these
// hosts; every caller compares hosts with the panel's ASCII host, so refusing is the safe side.
TEST(UrlIdna, RefusedWhereNodeIsMoreLenient) {
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"symbol outside IDNA2008 (Node: xn--n3h.com)", "https://\u2603.com/"},
      {"emoji (Node: xn--e28h.com)", "https://\U0001F600.com/"},
      {"A-label of an emoji (Node keeps it)", "https://xn--ls8h.la/"},
      {"A-label that decodes to ASCII (Node keeps it)", "https://xn--abc-.com/"},
      {"A-label with a symbol (Node keeps it)", "https://xn--zca`x-.com/"},
      {"Arabic-Indic digits alone, bidi rule (Node: xn--9hbcd.com)",
       "https://\u0661\u0662\u0663.com/"},
  };
  for (const auto& [name, input] : rows) {
    EXPECT_FALSE(wv::parse_url(input).has_value()) << name;
  }
}

// Node 20's URL drops or keeps path segments here against the URL Standard's path state and its
// "shorten a path" step; these rows pin the standard's answer.
TEST(UrlPath, DotSegmentsFollowTheStandardWhereNodeDoesNot) {
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"sc:/..", "sc:/"},                // ".." at the end leaves an empty segment (Node: "sc:")
      {"sc:/%2e%2E", "sc:/"},            // the same, percent-encoded
      {"sc://h/..", "sc://h/"},          // with a host (Node: "sc://h")
      {"about:/..", "about:/"},          // any non-special scheme
      {"file:///C:x/..", "file:///"},    // "C:x" is no drive letter (Node keeps it)
      {"file:///a:b/..", "file:///"},    // likewise
      {"file:///C:/..", "file:///C:/"},  // a real drive letter stays, in Node too
  };
  for (const auto& [input, href] : rows) {
    const auto u = wv::parse_url(input);
    ASSERT_TRUE(u.has_value()) << input;
    EXPECT_EQ(u->href(), href) << input;
  }
}

TEST(UrlOrigin, BlobTakesItsInnerWebOrigin) {
  EXPECT_EQ(wv::parse_url("blob:https://app.vesko.ir:8443/x")->origin(),
            "https://app.vesko.ir:8443");
  EXPECT_EQ(wv::parse_url("blob:blob:https://app.vesko.ir/x")->origin(), "null");
  EXPECT_EQ(wv::parse_url("blob:ws://h/x")->origin(), "null");
}

}  // namespace
