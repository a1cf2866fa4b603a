// Sign-out everywhere against a real gnome-keyring (world.sh keyring / nosvc), the
// loopback sign-in API stand-in, and a lock holder in another process.
#include "shared-signin/logout.h"

#include <gtest/gtest.h>

#include <limits>

#include "shared-signin/clock.h"
#include "shared-signin/device_lock.h"
#include "shared-signin/shared_record.h"
#include "shared-signin/signout_stamp.h"
#include "tests/shared-signin/test_store.h"
#include "tests/shared-signin/test_support.h"

namespace vesko::signin {
namespace {

using namespace std::chrono_literals;
using test::reply;
using test::TestServer;

const std::string kToken = "refresh-Token_0123456789";

std::string stored_record() {
  return shared_record_to_json(*shared_record_new("u1", kToken));
}

std::string word(const std::expected<bool, SigninFailure>& r) {
  if (!r) return std::string(signin_failure_word(r.error()));
  return *r ? "true" : "false";
}

// Checks that a stamp was written and is about now.
void expect_stamp_near_now(const std::filesystem::path& dir, const char* name) {
  EXPECT_NEAR(static_cast<double>(read_signed_out_at(dir)), static_cast<double>(now_ms()), 5000.0)
      << name;
}

TEST(LogoutEverywhere, NoRecord) {
  struct Row {
    const char* name;
    std::optional<std::string> secret;
  };
  const Row rows[] = {
      {"nothing stored", std::nullopt},
      {"a secret that is not JSON counts as no record", "not json"},
  };
  for (const auto& row : rows) {
    TestServer server({{"/api/auth/logout", reply(200, "{}")}});
    test::TempDir dir;
    SigninContext ctx{.dir = dir / "signin", .client = server.client()};
    if (row.secret) {
      ASSERT_TRUE(store_shared_record(ctx, *row.secret));
    }
    EXPECT_EQ(word(logout_everywhere(ctx)), "false") << row.name;
    EXPECT_TRUE(server.requests().empty()) << row.name << ": nothing to revoke";
    EXPECT_TRUE(test::secrets_stored({}).empty()) << row.name;
    expect_stamp_near_now(ctx.dir, row.name);
    EXPECT_FALSE(std::filesystem::exists(ctx.dir / kLockFileName)) << row.name;
  }
}

TEST(LogoutEverywhere, RecordIsRevokedWhateverTheServerSays) {
  struct Row {
    const char* name;
    test::Route route;
    bool reachable;
  };
  const Row rows[] = {
      {"revoked", reply(204), true},
      {"server error ignored", reply(500, "oops"), true},
      {"refusal ignored", reply(401, R"({"error":"expired"})"), true},
      {"reply cut off ignored", reply(200, "{\"ok\":true}").cut_off(), true},
      {"server unreachable", reply(200), false},
  };
  for (const auto& row : rows) {
    TestServer server({{"/api/auth/logout", row.route}});
    test::TempDir dir;
    SigninContext ctx{.dir = dir / "signin", .client = server.client()};
    if (!row.reachable) ctx.client.base = "https://127.0.0.1:1";
    ASSERT_TRUE(store_shared_record(ctx, stored_record()));
    EXPECT_EQ(word(logout_everywhere(ctx)), "true") << row.name;
    EXPECT_TRUE(test::secrets_stored({}).empty()) << row.name << ": the record is gone";
    expect_stamp_near_now(ctx.dir, row.name);
    auto requests = server.requests();
    if (row.reachable) {
      ASSERT_EQ(requests.size(), 1u) << row.name;
      EXPECT_EQ(requests[0]["path"], "/api/auth/logout");
      EXPECT_EQ(nlohmann::json::parse(requests[0]["body"].get<std::string>()),
                (nlohmann::json{{"refreshToken", kToken}, {"everywhere", true}}))
          << row.name;
      EXPECT_FALSE(requests[0]["headers"].contains("authorization"));
    }
  }
}

TEST(LogoutEverywhere, StampMovesForward) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Row {
    const char* name;
    std::optional<std::string> on_disk;
    std::optional<std::int64_t> expected;  // none: about now
  };
  const std::int64_t future = now_ms() + 100'000'000;
  const Row rows[] = {
      {"no stamp yet", std::nullopt, std::nullopt},
      {"garbled stamp", "12a\n", std::nullopt},
      {"stamp in the future", std::to_string(future) + "\n", future + 1},
      {"largest stamp saturates", std::to_string(kMax) + "\n", kMax},
  };
  for (const auto& row : rows) {
    TestServer server({{"/api/auth/logout", reply(200, "{}")}});
    test::TempDir dir;
    SigninContext ctx{.dir = dir.path(), .client = server.client()};
    if (row.on_disk) test::write_file(dir / kStampFileName, *row.on_disk);
    ASSERT_TRUE(logout_everywhere(ctx)) << row.name;
    if (row.expected) {
      EXPECT_EQ(read_signed_out_at(dir.path()), *row.expected) << row.name;
    } else {
      expect_stamp_near_now(dir.path(), row.name);
    }
    EXPECT_EQ(test::read_file(dir / kStampFileName),
              std::to_string(read_signed_out_at(dir.path())) + "\n")
        << row.name << ": decimal and one line feed";
  }
  // Two sign-outs in a row: the second stamp is newer even in the same millisecond.
  test::TempDir dir;
  SigninContext ctx{.dir = dir.path()};
  ctx.client.base = "https://127.0.0.1:1";
  ASSERT_TRUE(logout_everywhere(ctx));
  const std::int64_t first = read_signed_out_at(dir.path());
  ASSERT_TRUE(logout_everywhere(ctx));
  EXPECT_GT(read_signed_out_at(dir.path()), first);
}

TEST(LogoutEverywhere, LockHeldElsewhereIsBusy) {
  TestServer server({{"/api/auth/logout", reply(200, "{}")}});
  test::TempDir dir;
  SigninContext ctx{.dir = dir.path(), .lock_timeout = 300ms, .client = server.client()};
  const std::string record = stored_record();
  ASSERT_TRUE(store_shared_record(ctx, record));
  test::Child holder({test::lock_holder_program(), "hold", dir.path().string()});
  ASSERT_EQ(holder.read_line(), "held");

  EXPECT_EQ(word(logout_everywhere(ctx)), "busy");
  EXPECT_EQ(test::secrets_stored({}), std::vector<std::string>{record});
  EXPECT_FALSE(std::filesystem::exists(dir / kStampFileName));
  EXPECT_TRUE(server.requests().empty());

  holder.write_line("release");
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_EQ(word(logout_everywhere(ctx)), "true") << "once the holder is done";
}

TEST(LogoutEverywhere, LockedStoreIsNoVaultAndWritesNoStamp) {
  TestServer server({{"/api/auth/logout", reply(200, "{}")}});
  test::TempDir dir;
  SigninContext ctx{.dir = dir.path(), .client = server.client()};
  ASSERT_TRUE(store_shared_record(ctx, stored_record()));
  test::lock_default_collection();
  EXPECT_EQ(word(logout_everywhere(ctx)), "no-vault");
  EXPECT_FALSE(std::filesystem::exists(dir / kStampFileName));
  EXPECT_FALSE(std::filesystem::exists(dir / kLockFileName)) << "the lock is released";
  EXPECT_TRUE(server.requests().empty());
}

// The record loads from one item, but another sits in a locked collection: the
// server has been asked to revoke it, yet the sign-out is not done here.
TEST(LogoutEverywhere, DeleteThatFailsAfterALoadIsNoVaultAndWritesNoStamp) {
  TestServer server({{"/api/auth/logout", reply(200, "{}")}});
  test::TempDir dir;
  SigninContext ctx{.dir = dir.path(), .client = server.client()};
  const std::string record = stored_record();
  ASSERT_TRUE(store_shared_record(ctx, record));
  test::secret_tool_store(record, {}, test::kSessionCollection);
  test::lock_default_collection();
  ASSERT_TRUE(load_shared_record(ctx)) << "the record itself can be read";

  EXPECT_EQ(word(logout_everywhere(ctx)), "no-vault");
  EXPECT_EQ(server.requests().size(), 1u) << "the logout was sent before the delete";
  EXPECT_FALSE(std::filesystem::exists(dir / kStampFileName));
  EXPECT_FALSE(std::filesystem::exists(dir / kLockFileName)) << "the lock is released";
  EXPECT_EQ(test::secrets_stored({}), std::vector<std::string>{record});
}

TEST(LogoutNoSecretService, NoVaultAndNoStamp) {
  TestServer server({{"/api/auth/logout", reply(200, "{}")}});
  test::TempDir dir;
  SigninContext ctx{.dir = dir.path(), .client = server.client()};
  EXPECT_EQ(word(logout_everywhere(ctx)), "no-vault");
  EXPECT_FALSE(std::filesystem::exists(dir / kStampFileName));
  EXPECT_FALSE(std::filesystem::exists(dir / kLockFileName));
  EXPECT_TRUE(server.requests().empty());
}

TEST(SigninFailureWords, EveryClassHasItsWord) {
  const std::pair<SigninFailure, const char*> rows[] = {
      {SigninFailure::busy, "busy"},
      {SigninFailure::refused, "refused"},
      {SigninFailure::no_vault, "no-vault"},
      {SigninFailure::unavailable, "unavailable"},
      {SigninFailure::bad_reply, "bad-reply"},
      {SigninFailure::bad_token, "bad-token"},
      {SigninFailure::bad_ticket, "bad-ticket"},
      {SigninFailure::worker, "worker"},
  };
  for (const auto& [failure, text] : rows) EXPECT_EQ(signin_failure_word(failure), text);
  EXPECT_EQ(signin_failure_from(HttpFailure::refused), SigninFailure::refused);
  EXPECT_EQ(signin_failure_from(HttpFailure::unavailable), SigninFailure::unavailable);
  EXPECT_EQ(signin_failure_from(HttpFailure::bad_reply), SigninFailure::bad_reply);
}

}  // namespace
}  // namespace vesko::signin
