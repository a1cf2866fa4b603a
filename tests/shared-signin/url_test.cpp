#include "shared-signin/url.h"

#include <gtest/gtest.h>

namespace vesko::signin {
namespace {

struct Row {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(Url, PercentEncode) {
  const Row rows[] = {
      {"unreserved kept", "AZaz09-._~", "AZaz09-._~"},
      {"space and slash", "a b/c", "a%20b%2Fc"},
      {"plus", "+", "%2B"},
      {"each UTF-8 byte on its own", "\xd8\xb3", "%D8%B3"},
      {"control and high bytes", std::string("\0\x7f\xff", 3), "%00%7F%FF"},
      {"reserved", "?&=#%", "%3F%26%3D%23%25"},
      {"empty", "", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(percent_encode(row.input), row.expected) << row.name;
}

TEST(Url, NextPath) {
  const Row rows[] = {
      {"path and query", "https://app.vesko.ir/app/shipping?standalone=1",
       "/app/shipping?standalone=1"},
      {"scheme and host only", "https://app.vesko.ir", "/"},
      {"query straight after the host", "https://app.vesko.ir?x=1", "/?x=1"},
      {"fragment straight after the host", "https://app.vesko.ir#top", "/#top"},
      {"leading slashes become one", "https://h///x", "/x"},
      {"only slashes", "https://h//", "/"},
      {"white space trimmed", " \n https://h/p?q#f \t", "/p?q#f"},
      {"no scheme", "h/a", "/a"},
      {"bare word", "h", "/"},
      {"first :// only", "https://h/p?u=https://x/y", "/p?u=https://x/y"},
  };
  for (const auto& row : rows) EXPECT_EQ(next_path(row.input), row.expected) << row.name;
}

TEST(Url, SessionUrl) {
  EXPECT_EQ(
      session_url("t+k/1", next_path("https://app.vesko.ir/app/shipping?standalone=1&sv=1")),
      std::string(SIGNIN_BASE) +
          "/api/sso/session?ticket=t%2Bk%2F1&next=%2Fapp%2Fshipping%3Fstandalone%3D1%26sv%3D1");
  EXPECT_EQ(std::string(SIGNIN_BASE), "https://" VESKO_APP_HOST_LITERAL);
  EXPECT_EQ(session_url("abc", "/", "https://127.0.0.1:8443"),
            "https://127.0.0.1:8443/api/sso/session?ticket=abc&next=%2F");
}

}  // namespace
}  // namespace vesko::signin
