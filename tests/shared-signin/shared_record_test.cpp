// Runs against a real gnome-keyring on a private bus (world.sh keyring / nosvc).
#include "shared-signin/shared_record.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "shared-signin/clock.h"
#include "shared-signin/vault.h"
#include "tests/shared-signin/test_store.h"
#include "tests/shared-signin/test_support.h"

namespace vesko::signin {
namespace {

using test::secret_tool_store;
using test::secrets_stored;

const std::string kToken16 = "abcdefghijklmnop";

TEST(SharedRecordStore, RoundTripKeepsExactJsonBytes) {
  const SharedRecord record{1, "u1", std::string(16, 'a'), 1700000000000};
  const std::string json = shared_record_to_json(record);
  EXPECT_EQ(
      json,
      R"({"v":1,"user_id":"u1","refresh_token":"aaaaaaaaaaaaaaaa","updated_at":1700000000000})");

  test::TempDir dir;
  SigninContext ctx{.dir = dir.path()};
  ASSERT_TRUE(store_shared_record(ctx, json));
  // The other applications read the very same bytes, from an item marked target=default.
  EXPECT_EQ(secrets_stored({"target", "default"}), std::vector<std::string>{json});
  auto loaded = load_shared_record(ctx);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE(*loaded);
  EXPECT_EQ((*loaded)->v, 1);
  EXPECT_EQ((*loaded)->user_id, "u1");
  EXPECT_EQ((*loaded)->refresh_token, std::string(16, 'a'));
  EXPECT_EQ((*loaded)->updated_at, 1700000000000);

  auto fresh = shared_record_new("user_1-x", kToken16);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->v, 1);
  EXPECT_NEAR(static_cast<double>(fresh->updated_at), static_cast<double>(now_ms()), 2000.0);

  ASSERT_TRUE(delete_shared_record(ctx));
  auto gone = load_shared_record(ctx);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
  EXPECT_TRUE(delete_shared_record(ctx)) << "deleting nothing succeeds";
}

TEST(SharedRecordJson, TextThatIsNotUtf8IsReplacedNotThrown) {
  const SharedRecord hand_made{1, "u\xff", "abcdefghijklmno\xfe", 5};
  std::string json;
  ASSERT_NO_THROW(json = shared_record_to_json(hand_made));
  EXPECT_EQ(
      json,
      "{\"v\":1,\"user_id\":\"u\xef\xbf\xbd\",\"refresh_token\":\"abcdefghijklmno\xef\xbf\xbd\","
      "\"updated_at\":5}");
}

TEST(SharedRecordStore, SecretToolItemLoads) {
  // Written by another program, under another schema name, with no target at all.
  secret_tool_store(R"({"v":1,"user_id":"other","refresh_token":"abcdefghijklmnop"})",
                    {"xdg:schema", "org.example.OtherApp"});
  test::TempDir dir;
  SigninContext ctx{.dir = dir.path()};
  // The reader that never asks to unlock finds the same record in an unlocked store.
  for (auto load : {load_shared_record, peek_shared_record}) {
    auto loaded = load(ctx);
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(*loaded);
    EXPECT_EQ((*loaded)->user_id, "other");
    EXPECT_EQ((*loaded)->updated_at, 0);
  }
}

TEST(SharedRecordStore, ItemOfAnotherTargetIsSkipped) {
  const std::string theirs = R"({"v":1,"user_id":"theirs","refresh_token":"abcdefghijklmnop"})";
  secret_tool_store(theirs, {"target", "other"});
  test::TempDir dir;
  SigninContext ctx{.dir = dir.path()};
  auto loaded = load_shared_record(ctx);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(*loaded);

  const std::string ours = shared_record_to_json(*shared_record_new("ours", kToken16));
  ASSERT_TRUE(store_shared_record(ctx, ours));
  ASSERT_TRUE(delete_shared_record(ctx));
  EXPECT_EQ(secrets_stored({"target", "other"}), std::vector<std::string>{theirs})
      << "neither overwritten nor deleted";
}

TEST(SharedRecordStore, StoreUpdatesTheExistingItem) {
  secret_tool_store("old secret", {});
  test::TempDir dir;
  SigninContext ctx{.dir = dir.path()};
  const std::string json = shared_record_to_json(*shared_record_new("u1", kToken16));
  ASSERT_TRUE(store_shared_record(ctx, json));
  EXPECT_EQ(secrets_stored({}), std::vector<std::string>{json}) << "one item, updated in place";
  const std::string again = shared_record_to_json(*shared_record_new("u2", kToken16));
  ASSERT_TRUE(store_shared_record(ctx, again));
  EXPECT_EQ(secrets_stored({}), std::vector<std::string>{again});
}

TEST(SharedRecordStore, DeleteRemovesEveryMatchingItem) {
  secret_tool_store("one", {});
  secret_tool_store("two", {"xdg:schema", "org.example.OtherApp"});
  secret_tool_store("three", {"target", "default"});
  ASSERT_EQ(secrets_stored({}).size(), 3u);
  test::TempDir dir;
  SigninContext ctx{.dir = dir.path()};
  ASSERT_TRUE(delete_shared_record(ctx));
  EXPECT_TRUE(secrets_stored({}).empty());
}

TEST(SharedRecordStore, InvalidRecordsLoadAsNone) {
  const std::string t16 = kToken16;
  struct Row {
    const char* name;
    std::string secret;
    bool loads;
    std::int64_t updated_at = 0;
  };
  const Row rows[] = {
      {"no updated_at reads 0", R"({"v":1,"user_id":"u1","refresh_token":")" + t16 + R"("})", true},
      {"extra key with an array",
       R"({"v":1,"user_id":"u1","x":[1,{"a":2}],"refresh_token":")" + t16 + R"(","updated_at":9})",
       true, 9},
      {"array form", R"([1,"u1",")" + t16 + R"(",5])", true, 5},
      {"64-byte user id",
       R"({"v":1,"user_id":")" + std::string(64, 'u') + R"(","refresh_token":")" + t16 + R"("})",
       true},
      {"4096-byte token",
       R"({"v":1,"user_id":"u1","refresh_token":")" + std::string(4096, 'a') + R"("})", true},
      {"token of every allowed kind",
       R"({"v":1,"user_id":"u1","refresh_token":"aZ09+/=._~-aaaaa"})", true},
      {"v 2", R"({"v":2,"user_id":"u1","refresh_token":")" + t16 + R"("})", false},
      {"v as text", R"({"v":"1","user_id":"u1","refresh_token":")" + t16 + R"("})", false},
      {"v negative", R"({"v":-1,"user_id":"u1","refresh_token":")" + t16 + R"("})", false},
      {"v fractional", R"({"v":1.5,"user_id":"u1","refresh_token":")" + t16 + R"("})", false},
      {"v 257", R"({"v":257,"user_id":"u1","refresh_token":")" + t16 + R"("})", false},
      {"empty user id", R"({"v":1,"user_id":"","refresh_token":")" + t16 + R"("})", false},
      {"65-byte user id",
       R"({"v":1,"user_id":")" + std::string(65, 'u') + R"(","refresh_token":")" + t16 + R"("})",
       false},
      {"user id with a dot", R"({"v":1,"user_id":"u.1","refresh_token":")" + t16 + R"("})", false},
      {"numeric user id", R"({"v":1,"user_id":7,"refresh_token":")" + t16 + R"("})", false},
      {"15-byte token", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmno"})", false},
      {"4097-byte token",
       R"({"v":1,"user_id":"u1","refresh_token":")" + std::string(4097, 'a') + R"("})", false},
      {"token with a space", R"({"v":1,"user_id":"u1","refresh_token":"abcdefgh ijklmnop"})",
       false},
      {"missing token", R"({"v":1,"user_id":"u1"})", false},
      {"fractional updated_at",
       R"({"v":1,"user_id":"u1","refresh_token":")" + t16 + R"(","updated_at":1.5})", false},
      {"updated_at past the signed range",
       R"({"v":1,"user_id":"u1","refresh_token":")" + t16 +
           R"(","updated_at":9223372036854775808})",
       false},
      {"null updated_at",
       R"({"v":1,"user_id":"u1","refresh_token":")" + t16 + R"(","updated_at":null})", false},
      {"key given twice",
       R"({"v":1,"user_id":"u1","user_id":"u2","refresh_token":")" + t16 + R"("})", false},
      {"array with a fifth element", R"([1,"u1",")" + t16 + R"(",5,0])", false},
      {"array too short", R"([1,"u1"])", false},
      {"trailing text", R"({"v":1,"user_id":"u1","refresh_token":")" + t16 + R"("} x)", false},
      {"not JSON at all", "hello", false},
      {"JSON string", R"("text")", false},
      {"not UTF-8", "{\"v\":1,\"user_id\":\"u\xff\",\"refresh_token\":\"" + t16 + "\"}", false},
  };
  test::TempDir dir;
  SigninContext ctx{.dir = dir.path()};
  for (const auto& row : rows) {
    ASSERT_TRUE(store_shared_record(ctx, row.secret)) << row.name;
    auto loaded = load_shared_record(ctx);
    ASSERT_TRUE(loaded) << row.name << ": a bad record is none, never an error";
    EXPECT_EQ(loaded->has_value(), row.loads) << row.name;
    if (row.loads && *loaded) {
      EXPECT_EQ((*loaded)->updated_at, row.updated_at) << row.name;
    }
  }
  // Records made here obey the same rules.
  EXPECT_FALSE(shared_record_new("", kToken16));
  EXPECT_FALSE(shared_record_new("u1", "short"));
  EXPECT_FALSE(shared_record_new("u1", "abcdefgh\nijklmnop"));
  EXPECT_TRUE(token_has_bad_char("a b"));
  EXPECT_FALSE(token_has_bad_char("aZ09+/=._~-"));
}

TEST(SharedRecordStore, LockedCollectionIsAnError) {
  test::TempDir dir;
  SigninContext ctx{.dir = dir.path()};
  ASSERT_TRUE(store_shared_record(ctx, shared_record_to_json(*shared_record_new("u1", kToken16))));
  test::lock_default_collection();
  // What the simple password lookup says here: nothing, and no error.
  EXPECT_EQ(
      test::run({"secret-tool", "lookup", "service", kVaultService, "username", kVaultAccount}).out,
      "");

  for (auto load : {load_shared_record, peek_shared_record}) {
    auto loaded = load(ctx);
    ASSERT_FALSE(loaded) << "a locked store is not an absent record";
    EXPECT_FALSE(loaded.error().empty());
  }
  EXPECT_FALSE(store_shared_record(ctx, "{}"));
  EXPECT_FALSE(delete_shared_record(ctx));
}

// One matching item readable, another in a locked collection: the record loads, but
// it can be neither replaced nor deleted everywhere, and the error says why.
TEST(SharedRecordStore, ItemInALockedCollectionBlocksStoreAndDelete) {
  test::TempDir dir;
  SigninContext ctx{.dir = dir.path()};
  const std::string json = shared_record_to_json(*shared_record_new("u1", kToken16));
  ASSERT_TRUE(store_shared_record(ctx, json));
  secret_tool_store(json, {}, test::kSessionCollection);
  test::lock_default_collection();

  auto loaded = load_shared_record(ctx);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE(*loaded);
  EXPECT_EQ((*loaded)->user_id, "u1");
  const std::string why =
      "the credential store is locked: an item of the shared sign-in is in a locked collection";
  auto stored = store_shared_record(ctx, shared_record_to_json(*shared_record_new("u2", kToken16)));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), why);
  auto deleted = delete_shared_record(ctx);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), why);
  EXPECT_EQ(secrets_stored({}), std::vector<std::string>{json}) << "the readable item is kept";
}

TEST(NoSecretService, EveryOperationIsAnError) {
  test::TempDir dir;
  SigninContext ctx{.dir = dir.path()};
  auto loaded = load_shared_record(ctx);
  ASSERT_FALSE(loaded);
  EXPECT_FALSE(loaded.error().empty());
  EXPECT_FALSE(store_shared_record(ctx, "{}"));
  EXPECT_FALSE(delete_shared_record(ctx));
}

}  // namespace
}  // namespace vesko::signin
