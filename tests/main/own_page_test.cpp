#include "src/main/own_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/main/start_address.h"

#include "tests/main/test_text.h"

namespace vesko::shell {
namespace {

TEST(IsOwnPageAt, Table) {
  struct Row {
    const char* name;
    std::string label;
    std::optional<std::string> address;  // none: the view has no address
    bool own;
  };
  const std::vector<Row> rows = {
      {"start address", "main", PANEL_START_URL, true},
      {"other port and path", "main", "https://" + kHost + ":8443/other?q#f", true},
      {"capitals", "main", "HTTPS://" + upper(kHost) + "/app/shipping", true},
      {"userinfo is not compared", "main", "https://u:p@" + kHost + "/", true},
      {"plain http", "main", "http://" + kHost + "/app/shipping", false},
      {"wss", "main", "wss://" + kHost + "/", false},
      {"other label", "vesko-game", PANEL_START_URL, false},
      {"label in capitals", "Main", PANEL_START_URL, false},
      {"label with a blank", "main ", PANEL_START_URL, false},
      {"subdomain", "main", "https://sub." + kHost + "/", false},
      {"host plus a label", "main", "https://" + kHost + ".evil.test/", false},
      {"host as userinfo", "main", "https://" + kHost + "@evil.test/", false},
      {"other host", "main", "https://evil.test/", false},
      {"no address", "main", std::nullopt, false},
      {"local page", "main", "vesko://localhost/index.html", false},
  };
  for (const auto& r : rows) {
    std::optional<whatwg::Url> current;
    if (r.address) {
      auto parsed = whatwg::parse_url(*r.address);
      ASSERT_TRUE(parsed) << r.name << ": " << parsed.error();
      current = *parsed;
    }
    EXPECT_EQ(is_own_page_at(r.label, current), r.own) << r.name;
  }
}

TEST(PermissionHostOf, Table) {
  EXPECT_EQ(permission_host_of(PANEL_START_URL), kHost);
  EXPECT_EQ(permission_host_of("https://" + kHost + ":8443/x"), kHost);
  EXPECT_EQ(permission_host_of("HTTPS://" + upper(kHost) + "/"), kHost);
  EXPECT_EQ(permission_host_of(" https://" + kHost + "/x"), kHost);
  EXPECT_EQ(permission_host_of("https://"), std::nullopt);
  EXPECT_EQ(permission_host_of("index.html"), std::nullopt);
  EXPECT_EQ(permission_host_of(""), std::nullopt);
}

TEST(PermissionAllowed, Table) {
  struct Row {
    const char* name;
    std::optional<std::string> current;
    std::optional<std::string> permission_host;
    bool geo_or_media;
    bool allowed;
  };
  const std::vector<Row> rows = {
      {"geolocation on the start host", PANEL_START_URL, kHost, true, true},
      {"over plain http", "http://" + kHost + "/x", kHost, true, true},
      {"on another port", "https://" + kHost + ":8443/", kHost, true, true},
      {"host in capitals", "https://" + upper(kHost) + "/", kHost, true, true},
      {"another host", "https://evil.test/", kHost, true, false},
      {"subdomain", "https://sub." + kHost + "/", kHost, true, false},
      {"host as a prefix", "https://" + kHost + ".evil.test/", kHost, true, false},
      {"other kind on the start host", PANEL_START_URL, kHost, false, false},
      {"other kind elsewhere", "https://evil.test/", kHost, false, false},
      {"no permission host", PANEL_START_URL, std::nullopt, true, false},
      {"no current address", std::nullopt, kHost, true, false},
      {"unparsable current address", "https://" + kHost + ":99999/", kHost, true, false},
      {"current address without host", "about:blank", kHost, true, false},
      {"empty current address", "", kHost, true, false},
  };
  for (const auto& r : rows) {
    std::optional<std::string_view> current;
    if (r.current) current = *r.current;
    EXPECT_EQ(permission_allowed(current, r.permission_host, r.geo_or_media), r.allowed) << r.name;
  }
}

}  // namespace
}  // namespace vesko::shell
