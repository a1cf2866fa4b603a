#include "src/main/start_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/main/test_text.h"

namespace vesko::shell {
namespace {

TEST(PanelStartUrl, IsHttpsHostAndPanelPath) {
  EXPECT_EQ(std::string(PANEL_START_URL),
            "https://" + kHost + "/app/shipping?standalone=1&sv=1.0.0.12");
  if (kHost == "app.vesko.ir") {
    EXPECT_EQ(std::strlen(PANEL_START_URL), 58u);
  }
}

struct StartCase {
  const char* name;
  std::vector<std::string> args;  // after the program name
  bool accepted;                  // argv[1] comes back unchanged, else PANEL_START_URL
};

TEST(ChooseStartUrl, Table) {
  const std::vector<StartCase> cases = {
      {"no argument", {}, false},
      {"other port and path", {"https://" + kHost + ":8443/app/other?x=1"}, true},
      {"capitals kept", {"HTTPS://" + upper(kHost) + "/app/shipping"}, true},
      {"plain http", {"http://" + kHost + "/app/shipping"}, false},
      {"other host", {"https://evil.test/app/shipping"}, false},
      {"panel host plus a label", {"https://" + kHost + ".evil/"}, false},
      {"panel host as a prefix", {"https://" + kHost + ".evil.test/"}, false},
      {"panel host as userinfo", {"https://" + kHost + "@evil.test"}, false},
      {"panel host behind userinfo", {"https://evil.test@" + kHost + "/"}, true},
      {"flag", {"--help"}, false},
      {"bare path", {"/app/shipping"}, false},
      {"accepted address only second", {"--x", "https://" + kHost + "/"}, false},
      // The URL parser strips leading blanks, so this is an address on the host.
      {"leading blank", {" https://" + kHost + "/x"}, true},
      {"invalid UTF-8", {"https://" + kHost + "/\xff\xfe"}, false},
      {"invalid UTF-8 host", {"https://\xc3(" + kHost + "/"}, false},
      {"empty", {""}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"vesko_shipping"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string expected = c.accepted ? c.args.at(0) : std::string(PANEL_START_URL);
    EXPECT_EQ(choose_start_url(argv), expected) << c.name;
  }
}

TEST(ChooseStartUrl, EmptyArgvGivesBuiltIn) {
  EXPECT_EQ(choose_start_url({}), PANEL_START_URL);
}

TEST(ExternalFirstAddress, Table) {
  struct Row {
    const char* name;
    std::string addr;
    enum { kExternal, kLocal, kInvalid } want;
  };
  const std::vector<Row> rows = {
      {"built-in", PANEL_START_URL, Row::kExternal},
      {"plain http", "http://" + kHost + "/", Row::kExternal},
      {"capital scheme", "HTTPS://" + kHost + "/app", Row::kExternal},
      {"leading blank", " https://" + kHost + "/x", Row::kExternal},
      {"http prefix, no address", "https://", Row::kInvalid},
      {"http prefix, bad port", "https://" + kHost + ":99999/", Row::kInvalid},
      {"http prefix, other scheme", "httpx://" + kHost + "/", Row::kInvalid},
      {"empty", "", Row::kLocal},
      {"short", "htt", Row::kLocal},
      {"other scheme", "file:///etc/passwd", Row::kLocal},
      {"not an address", "index.html", Row::kLocal},
  };
  for (const auto& r : rows) {
    auto got = external_first_address(r.addr);
    switch (r.want) {
      case Row::kExternal:
        ASSERT_TRUE(got.has_value()) << r.name;
        ASSERT_TRUE(got->has_value()) << r.name;
        EXPECT_EQ((*got)->host, std::optional<std::string>(kHost)) << r.name;
        break;
      case Row::kLocal:
        ASSERT_TRUE(got.has_value()) << r.name;
        EXPECT_FALSE(got->has_value()) << r.name;
        break;
      case Row::kInvalid:
        ASSERT_FALSE(got.has_value()) << r.name;
        EXPECT_EQ(got.error(), "invalid start address") << r.name;
        break;
    }
  }
}

}  // namespace
}  // namespace vesko::shell
