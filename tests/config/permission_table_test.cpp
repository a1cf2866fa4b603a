/*
 * Checks the permission table through check() and also looks at its stored groups and entries
 * directly. An answer depends on the command, the label of the calling window and the origin of
 * its page, so the label, origin and command tests vary one of these and keep the other two at
 * allowed values. One table serves the whole suite: it is built before the first test, the tests
 * only read it, and it is deleted after the last.
 */
#include "config/permission_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/build_config.h"
#include "url/url.h"

namespace vesko::config {
namespace {

#define APP VESKO_APP_HOST_LITERAL
#define OTHER VESKO_OTHER_HOST_LITERAL
#define DOMAIN VESKO_DOMAIN_LITERAL

constexpr const char* kLocal = nullptr;  // a page of the local asset scheme
constexpr const char* kPanel = "https://" APP "/app/shipping?standalone=1&sv=1.0.0.12";

class PermissionTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { table_ = new wv::PermissionTable(build_permission_table()); }
  static void TearDownTestSuite() {
    delete table_;
    table_ = nullptr;
  }

  // Turns an address into the origin that check() takes. EXPECT is used because ASSERT cannot
  // stand in a function that returns a value. An address that does not parse fails the test here;
  // otherwise the unknown origin it yields would be refused, and a row expecting refusal would
  // pass for the wrong reason.
  static wv::PageOrigin page(const char* address) {
    if (address == kLocal) return wv::PageOrigin{true, std::nullopt};
    auto url = whatwg::parse_url(address);
    EXPECT_TRUE(url.has_value()) << address << ": " << url.error();
    return wv::PageOrigin{false, url ? std::optional(*url) : std::nullopt};
  }

  // The full list of commands the table should allow: the application's own and the two event
  // commands. The last test also holds the table's size against it, so a further granted command
  // fails there.
  static std::vector<std::string> all_granted_commands() {
    std::vector<std::string> commands(kApplicationCommands.begin(), kApplicationCommands.end());
    commands.push_back("plugin:event|listen");
    commands.push_back("plugin:event|unlisten");
    return commands;
  }

  // Checks one call; an allowed call answers Ok, a refused one the exact rejection text.
  static void expect(std::string_view command, std::string_view label, const char* address,
                     bool allowed, std::string_view why) {
    auto result = table_->check(command, label, page(address));
    std::string where = std::string(why) + ": " + std::string(command) + " from \"" +
                        std::string(label) + "\" on " + (address ? address : "local page");
    if (allowed) {
      EXPECT_TRUE(result.has_value()) << where << " -> " << result.error();
    } else {
      // A fatal failure returns from this helper only, before error() is read; the caller's loop
      // goes on with its next check.
      ASSERT_FALSE(result.has_value()) << where;
      EXPECT_EQ(result.error(), "Command " + std::string(command) + " not allowed by ACL") << where;
    }
  }

  static inline wv::PermissionTable* table_ = nullptr;
};

TEST_F(PermissionTableTest, MainOnThePanelPageMayCallEveryGrantedCommand) {
  for (const std::string& command : all_granted_commands()) {
    expect(command, "main", kPanel, true, "panel page");
    expect(command, "main", kLocal, true, "local page");
  }
}

TEST_F(PermissionTableTest, GameWindowCanCallNothingAnywhere) {
  for (const std::string& command : all_granted_commands()) {
    // Main may call from the first two pages, and the other two match remote origins in the table,
    // so the label alone causes these refusals.
    for (const char* address : {kPanel, kLocal, "https://" OTHER "/", "https://x." DOMAIN "/"}) {
      expect(command, "vesko-game", address, false, "default label of further windows");
    }
  }
}

TEST_F(PermissionTableTest, WindowLabels) {
  struct Row {
    const char* label;
    bool allowed;
    const char* why;
  };
  // The star in vesko-battle-a-b*c is plain text in the label; only the table's patterns treat it
  // as a wildcard.
  const Row rows[] = {
      {"main", true, "the main window"},
      {"vesko-battle-", true, "battle prefix, empty remainder"},
      {"vesko-battle-42", true, "battle prefix"},
      {"vesko-battle-a-b*c", true, "any remainder"},
      {"private-", true, "private prefix, empty remainder"},
      {"private-tab", true, "private prefix"},
      {"vesko-battle", false, "stops before the battle hyphen"},
      {"private", false, "stops before the private hyphen"},
      {"Main", false, "labels are case-sensitive"},
      {"main2", false, "whole label must match"},
      {"xmain", false, "whole label must match"},
      {"my-private-x", false, "prefix must start the label"},
      {"", false, "empty label"},
  };
  // The two calls reach the label check through different entries, one for a remote page and one
  // for the local page.
  for (const Row& row : rows) {
    expect("vesko_app_ready", row.label, kPanel, row.allowed, row.why);
    expect("plugin:event|listen", row.label, kLocal, row.allowed, row.why);
  }
}

TEST_F(PermissionTableTest, PageOrigins) {
  struct Row {
    const char* address;
    bool allowed;
    const char* why;
  };
  // The parser drops port 443 for https, so that address equals the one without a port, while 8443
  // stays and differs. Where the product host stands before an @, it is userinfo and the host
  // compared is evil.test.
  const Row rows[] = {
      {kLocal, true, "local asset page"},
      {"https://" APP "/", true, "web-app host"},
      {"https://" APP "/deep/path?q=1#frag", true, "every path, query and fragment"},
      {"https://" OTHER "/x", true, "other product host"},
      {"https://x." DOMAIN "/", true, "subdomain"},
      {"https://a.b." DOMAIN "/", true, "nested subdomain"},
      {"https://" APP ":443/", true, "explicit default port"},
      {"https://user:secret@" APP "/", true, "userinfo is not compared"},
      {"HTTPS://X." DOMAIN "/", true, "scheme and host as the parser lower-cases them"},
      {"http://" APP "/", false, "http web-app host"},
      {"http://" OTHER "/", false, "http other host"},
      {"http://x." DOMAIN "/", false, "http subdomain"},
      {"wss://" APP "/", false, "other scheme"},
      {"https://" DOMAIN "/", false, "the bare domain is no subdomain"},
      {"https://evil" DOMAIN "/", false, "domain as a mere suffix"},
      {"https://" APP ".evil.test/", false, "maker's host as a prefix of a foreign host"},
      {"https://" APP "@evil.test/", false, "maker's host as userinfo"},
      {"https://" APP ".:443/", false, "trailing-dot host is another host"},
      {"https://evil.test/", false, "foreign host"},
      {"https://" APP ":8443/", false, "non-default port"},
      {"https://x." DOMAIN ":444/", false, "non-default port on a subdomain"},
  };
  for (const Row& row : rows) {
    expect("vesko_signin_mint", "main", row.address, row.allowed, row.why);
    expect("plugin:event|unlisten", "private-1", row.address, row.allowed, row.why);
  }
}

// Neither local nor with a URL, this origin matches no entry, not even the local one.
TEST_F(PermissionTableTest, UnknownPageOriginIsRefused) {
  auto result = table_->check("vesko_app_ready", "main", wv::PageOrigin{false, std::nullopt});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Command vesko_app_ready not allowed by ACL");
}

TEST_F(PermissionTableTest, CommandsOutsideTheTable) {
  // Names are compared whole and with case: a missing last letter, a trailing space or capitals
  // make another command. The empty command is refused with the same text, which then has two
  // spaces in a row.
  for (const char* command :
       {"vesko_nope", "VESKO_APP_READY", "vesko_app_read", "vesko_app_ready ", "",
        "plugin:window|set_title", "plugin:webview|create_webview", "plugin:event|emit"}) {
    expect(command, "main", kPanel, false, "not in the allowed table");
  }
  for (const char* command : {"ezmo_devtools", "ezmo_private_window", "ezmo_set_options"}) {
    expect(command, "main", kPanel, true, "no handler, but in the table");
  }
}

TEST_F(PermissionTableTest, Groups) {
  const auto& groups = table_->groups;
  // The application's group, core, core:event and the eight families in the loop below make 11.
  ASSERT_EQ(groups.size(), 11u);

  const wv::PermissionGroup& app = groups.at("__app-acl__");
  EXPECT_FALSE(app.default_set.has_value());
  EXPECT_EQ(app.permissions.size(), 52u);
  // The identifier is the prefix allow- or deny- followed by the command with hyphens for
  // underscores.
  const wv::Permission& allow = app.permissions.at("allow-vesko-signin-forget-here");
  EXPECT_EQ(allow.allow, std::vector<std::string>{"vesko_signin_forget_here"});
  EXPECT_TRUE(allow.deny.empty());
  const wv::Permission& deny = app.permissions.at("deny-ezmo-private-window");
  EXPECT_TRUE(deny.allow.empty());
  EXPECT_EQ(deny.deny, std::vector<std::string>{"ezmo_private_window"});

  const wv::PermissionGroup& core = groups.at("core");
  EXPECT_TRUE(core.permissions.empty());
  ASSERT_TRUE(core.default_set.has_value());
  EXPECT_EQ(core.default_set->identifier, "default");
  // core names the default sets of nine families; eight of them are checked to be empty below, so
  // in effect it grants just listen and unlisten.
  EXPECT_EQ(core.default_set->permissions,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));

  const wv::PermissionGroup& event = groups.at("core:event");
  ASSERT_TRUE(event.default_set.has_value());
  EXPECT_EQ(event.default_set->permissions,
            (std::vector<std::string>{"allow-listen", "allow-unlisten"}));
  EXPECT_EQ(event.permissions.size(), 4u);
  for (const char* family : {"core:app", "core:image", "core:menu", "core:path", "core:resources",
                             "core:tray", "core:webview", "core:window"}) {
    const wv::PermissionGroup& group = groups.at(family);
    EXPECT_TRUE(group.permissions.empty()) << family;
    ASSERT_TRUE(group.default_set.has_value()) << family;
    EXPECT_TRUE(group.default_set->permissions.empty()) << family;
  }
}

TEST_F(PermissionTableTest, EveryAllowedCommandHasTheFourEntriesInOrder) {
  EXPECT_TRUE(table_->denied.empty());
  ASSERT_EQ(table_->allowed.size(), all_granted_commands().size());
  // No value stands for the local entry, which comes first.
  const std::vector<std::optional<std::string>> origins = {std::nullopt, "https://" APP,
                                                           "https://" OTHER, "https://*." DOMAIN};
  for (const std::string& command : all_granted_commands()) {
    const auto& entries = table_->allowed.find(command)->second;
    ASSERT_EQ(entries.size(), 4u) << command;
    for (std::size_t i = 0; i < 4; ++i) {
      const wv::AllowedEntry& entry = entries[i];
      // An entry is either local or has a remote pattern: entry 0 is local, entries 1 to 3 are
      // not.
      EXPECT_EQ(entry.origin.local, !origins[i].has_value()) << command << " entry " << i;
      if (origins[i]) {
        ASSERT_TRUE(entry.origin.remote.has_value());
        EXPECT_EQ(entry.origin.remote->pattern(), *origins[i]);
      }
      std::vector<std::string> windows;
      for (const wv::LabelGlob& glob : entry.windows) windows.push_back(glob.pattern());
      EXPECT_EQ(windows, (std::vector<std::string>{"main", "vesko-battle-*", "private-*"}));
      EXPECT_TRUE(entry.webviews.empty());
    }
  }
}

}  // namespace
}  // namespace vesko::config
