#include "url/url.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

// Node majors seen to give exactly the recorded results on the whole table: 20 recorded them, and
// Debian 12's Node 18.20.4 agrees on every row. A live Node of another major may differ where it
// follows a later or earlier URL Standard, so its differences are reported, not failed.
constexpr int kAgreeingNodeMajors[] = {18, 20};

bool agreeing_major(const std::string& version) {
  // "v20.20.2" -> 20
  const int major = std::atoi(version.c_str() + (version.starts_with('v') ? 1 : 0));
  for (int m : kAgreeingNodeMajors)
    if (m == major) return true;
  return false;
}

std::expected<std::string, std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string("cannot read ") + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Checks the reference output's shape: {"node": "vN...", "cases": [{line,row,input,ok,...}, ...]}.
std::expected<json, std::string> parse_reference(const std::string& text) {
  auto parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object() || !parsed.contains("node") || !parsed["node"].is_string() ||
      !parsed.contains("cases") || !parsed["cases"].is_array() || parsed["cases"].empty())
    return std::unexpected("not a reference case list");
  return parsed;
}

// The rows of url_cases.txt as the reference script sees them: (line number, raw text).
std::expected<std::vector<std::pair<int, std::string>>, std::string> case_rows() {
  auto text = read_file(URL_TEST_CASES);
  if (!text) return std::unexpected(text.error());
  std::vector<std::pair<int, std::string>> rows;
  std::istringstream in(*text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (!line.empty() && !line.starts_with('#')) rows.emplace_back(n, line);
  return rows;
}

// How a record's rows differ from the table's now, if they do.
std::optional<std::string> staleness(const json& cases) {
  auto rows = case_rows();
  if (!rows) return rows.error();
  for (std::size_t i = 0; i < std::max(rows->size(), cases.size()); ++i) {
    if (i >= cases.size()) return "line " + std::to_string((*rows)[i].first) + " is not recorded";
    const int line = cases[i].at("line").get<int>();
    if (i >= rows->size()) return "it records line " + std::to_string(line) + " past the table";
    if (line != (*rows)[i].first || cases[i].at("row") != (*rows)[i].second)
      return "it records line " + std::to_string(line) + " where the table has line " +
             std::to_string((*rows)[i].first);
  }
  return std::nullopt;
}

// Runs the reference script under the node on PATH; nullopt when there is none.
std::optional<std::expected<json, std::string>> live_reference() {
  if (std::system("command -v node >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string command =
      std::string("node '") + URL_TEST_REFERENCE + "' '" + URL_TEST_CASES + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::unexpected("cannot start: " + command);
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
  const int status = pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::unexpected("the reference script failed: " + command);
  return parse_reference(text);
}

std::string search_of(const whatwg::Url& u) {
  return u.query && !u.query->empty() ? "?" + *u.query : "";
}
std::string hash_of(const whatwg::Url& u) {
  return u.fragment && !u.fragment->empty() ? "#" + *u.fragment : "";
}

std::string where(const json& row) {
  return "url_cases.txt line " + std::to_string(row.at("line").get<int>()) + " (" +
         row.at("row").get<std::string>() + ")";
}

// Every way our parser's reading of the cases differs from Node's, one text per difference.
std::vector<std::string> differences_from(const json& cases) {
  std::vector<std::string> out;
  for (const auto& row : cases) {
    const auto ours = whatwg::parse_url(row.at("input").get<std::string>());
    if (!row.at("ok").get<bool>()) {
      if (ours) out.push_back(where(row) + ": Node fails, we give " + ours->href());
      continue;
    }
    if (!ours) {
      out.push_back(where(row) + ": Node gives " + row.at("href").get<std::string>() +
                    ", we fail: " + ours.error());
      continue;
    }
    const whatwg::Url& u = *ours;
    const std::pair<const char*, std::string> fields[] = {
        {"href", u.href()},
        {"protocol", u.scheme + ":"},
        {"username", u.username},
        {"password", u.password},
        {"hostname", u.host.value_or("")},
        {"port", u.port ? std::to_string(*u.port) : ""},
        {"pathname", u.path},
        {"search", search_of(u)},
        {"hash", hash_of(u)},
        {"origin", u.origin()},
    };
    for (const auto& [name, value] : fields) {
      const std::string node = row.at(name).get<std::string>();
      if (value != node)
        out.push_back(where(row) + ": " + name + " is \"" + value + "\", Node gives \"" + node +
                      "\"");
    }
  }
  return out;
}

// url_expected.json is the reference script's output under Node 20, so this needs no Node.
TEST(UrlAgainstNode, EveryRecordedCaseMatchesFieldByField) {
  auto text = read_file(URL_TEST_EXPECTED);
  ASSERT_TRUE(text.has_value()) << text.error();
  auto recorded = parse_reference(*text);
  ASSERT_TRUE(recorded.has_value()) << "url_expected.json: " << recorded.error();
  EXPECT_TRUE(agreeing_major((*recorded)["node"].get<std::string>()))
      << "url_expected.json was made by Node " << (*recorded)["node"];

  // A table edited without regenerating the record would leave rows untested.
  const auto stale = staleness((*recorded)["cases"]);
  ASSERT_FALSE(stale.has_value()) << "url_expected.json is stale (" << *stale
                                  << "); regenerate it as url_reference.mjs says";

  for (const auto& difference : differences_from((*recorded)["cases"])) ADD_FAILURE() << difference;

  // A serialised URL parses back to itself.
  for (const auto& row : (*recorded)["cases"]) {
    const auto u = whatwg::parse_url(row.at("input").get<std::string>());
    if (!u) continue;
    const auto again = whatwg::parse_url(u->href());
    EXPECT_EQ(again ? again->href() : again.error(), u->href()) << where(row);
  }
}

// The same table through the node on PATH. A Node of an agreeing major must reproduce the record
// exactly (which also proves the record unedited) and match our parser; another major's
// differences are listed in the skip message.
TEST(UrlAgainstNode, LiveNodeMatchesWhereItsMajorAgrees) {
  auto live = live_reference();
  if (!live) GTEST_SKIP() << "node is not on PATH; the recorded cases were still checked";
  ASSERT_TRUE(live->has_value()) << live->error();
  const json& reference = **live;
  const std::string version = reference["node"].get<std::string>();
  const auto differences = differences_from(reference["cases"]);

  if (!agreeing_major(version)) {
    if (differences.empty()) GTEST_SKIP() << "Node " << version << " agrees on every case";
    std::string note;
    for (const auto& difference : differences) note += "\n  " + difference;
    GTEST_SKIP() << "Node " << version << " is not a checked major; it differs from our parser on "
                 << differences.size() << " field(s):" << note;
  }

  auto text = read_file(URL_TEST_EXPECTED);
  ASSERT_TRUE(text.has_value()) << text.error();
  auto recorded = parse_reference(*text);
  ASSERT_TRUE(recorded.has_value()) << "url_expected.json: " << recorded.error();
  const auto stale = staleness((*recorded)["cases"]);
  ASSERT_FALSE(stale.has_value()) << "url_expected.json is stale (" << *stale
                                  << "); regenerate it as url_reference.mjs says";
  const json& live_cases = reference["cases"];
  const json& recorded_cases = (*recorded)["cases"];
  ASSERT_EQ(live_cases.size(), recorded_cases.size());
  for (std::size_t i = 0; i < live_cases.size(); ++i)
    EXPECT_EQ(live_cases[i], recorded_cases[i])
        << "Node " << version << " on " << where(live_cases[i]);

  for (const auto& difference : differences)
    ADD_FAILURE() << "Node " << version << ": " << difference;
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
    const auto u = whatwg::parse_url(row.input);
    ASSERT_TRUE(u.has_value()) << u.error();
    EXPECT_EQ(u->host, row.host);
    EXPECT_EQ(u->port, row.port);
    EXPECT_EQ(u->query, row.query);
    EXPECT_EQ(u->fragment, row.fragment);
  }
}

TEST(UrlShape, SpecialSchemesAreExactlyTheSix) {
  for (const char* s : {"http://h", "https://h", "ws://h", "wss://h", "ftp://h", "file:///"}) {
    EXPECT_TRUE(whatwg::parse_url(s)->special()) << s;
  }
  for (const char* s : {"app://localhost/", "about:blank", "httpx://h", "blob:https://h/"}) {
    EXPECT_FALSE(whatwg::parse_url(s)->special()) << s;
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
    const auto u = whatwg::parse_url(input);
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
    const auto u = whatwg::parse_url(input);
    ASSERT_FALSE(u.has_value()) << input;
    EXPECT_EQ(u.error(), reason) << input;
  }
}

// libidn2 holds Unicode labels to IDNA2008's repertoire, which is narrower than the UTS #46 tables
// behind Node's URL, and it refuses malformed A-labels that Node (18 and 20) lets through. We
// refuse these hosts; every caller compares hosts with the panel's ASCII host, so refusing is the
// safe side.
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
    EXPECT_FALSE(whatwg::parse_url(input).has_value()) << name;
  }
}

// Node's URL (18 and 20 alike) drops or keeps path segments here against the URL Standard's path
// state and its "shorten a path" step; these rows pin the standard's answer.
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
    const auto u = whatwg::parse_url(input);
    ASSERT_TRUE(u.has_value()) << input;
    EXPECT_EQ(u->href(), href) << input;
  }
}

TEST(UrlOrigin, BlobTakesItsInnerWebOrigin) {
  EXPECT_EQ(whatwg::parse_url("blob:https://app.vesko.ir:8443/x")->origin(),
            "https://app.vesko.ir:8443");
  EXPECT_EQ(whatwg::parse_url("blob:blob:https://app.vesko.ir/x")->origin(), "null");
  EXPECT_EQ(whatwg::parse_url("blob:ws://h/x")->origin(), "null");
}

}  // namespace
