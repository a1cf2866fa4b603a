// The store of argument texts sent ahead of their calls, without a window: who may take an
// upload, what a window's drop forgets, and the bounds that stop a runaway page.
#include "webview/uploads.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using wv::Json;
using wv::UploadStore;

std::string put(UploadStore& store, const std::string& label, Json args, std::size_t size) {
  auto id = store.put(label, std::move(args), size);
  EXPECT_TRUE(id.has_value()) << id.error();
  return id.value_or("");
}

TEST(UploadStore, AnUploadIsTakenOnceAndOnlyByItsWindow) {
  UploadStore store;
  const std::string a = put(store, "w-a", Json{{"value", "a"}}, 100);
  const std::string b = put(store, "w-b", Json{{"value", "b"}}, 200);
  EXPECT_NE(a, b);
  const struct {
    const char* name;
    const char* label;
    std::string id;
    std::optional<Json> expected;
  } rows[] = {
      {"another window's upload", "w-b", a, std::nullopt},
      {"a label differing only in case", "W-A", a, std::nullopt},
      {"an id that was never given", "w-a", "no such id", std::nullopt},
      {"an empty id", "w-a", "", std::nullopt},
      // A refused take leaves the upload to its own window.
      {"its own window", "w-a", a, Json{{"value", "a"}}},
      {"its own window, a second time", "w-a", a, std::nullopt},
      {"the other window's own", "w-b", b, Json{{"value", "b"}}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(store.take(row.label, row.id), row.expected) << row.name;
  }
  EXPECT_EQ(store.pending(), 0u);
  EXPECT_EQ(store.bytes(), 0u);
  // A later upload never gets an id that was given before, so a stale id takes nothing.
  const std::string c = put(store, "w-a", Json{{"value", "c"}}, 1);
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  EXPECT_EQ(store.take("w-a", a), std::nullopt);
  // Arguments that were not JSON are kept as such; the bridge turns them into an error text.
  const std::string bad = put(store, "w-a", Json(Json::value_t::discarded), 5);
  auto taken = store.take("w-a", bad);
  ASSERT_TRUE(taken.has_value());
  EXPECT_TRUE(taken->is_discarded());
}

TEST(UploadStore, DropForgetsOneWindowsUploadsAndFreesTheirBytes) {
  UploadStore store;
  const std::string a1 = put(store, "w-a", Json(1), 1000);
  const std::string b1 = put(store, "w-b", Json(2), 30);
  const std::string a2 = put(store, "w-a", Json(3), 500);
  ASSERT_EQ(store.pending(), 3u);
  ASSERT_EQ(store.bytes(), 1530u);
  store.drop("w-a");
  EXPECT_EQ(store.pending(), 1u);
  EXPECT_EQ(store.bytes(), 30u);
  EXPECT_EQ(store.take("w-a", a1), std::nullopt);
  EXPECT_EQ(store.take("w-a", a2), std::nullopt);
  store.drop("w-never-sent");
  EXPECT_EQ(store.take("w-b", b1), Json(2));
  EXPECT_EQ(store.bytes(), 0u);
}

TEST(UploadStore, TheBoundsRefuseWhatWouldNotFit) {
  const std::size_t max = UploadStore::kMaxBytes;
  const std::size_t n = UploadStore::kMaxPending;
  const struct {
    const char* name;
    std::vector<std::size_t> kept;  // sizes of the uploads already waiting
    std::size_t asked;              // the size of one more
    bool room;
  } rows[] = {
      {"an empty store", {}, 0, true},
      {"a text of the whole byte bound", {}, max, true},
      {"a text one byte over the bound", {}, max + 1, false},
      {"a text that fills what is left", {max - 10}, 10, true},
      {"a text one byte over what is left", {max - 10}, 11, false},
      {"an empty text when the bytes are used up", {max}, 0, true},
      {"one upload short of the count bound", std::vector<std::size_t>(n - 1, 1), 1, true},
      {"the count bound reached, even for an empty text", std::vector<std::size_t>(n, 0), 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UploadStore store;
    for (std::size_t size : row.kept) put(store, "w-a", Json(size), size);
    const std::size_t bytes = store.bytes();
    EXPECT_EQ(store.has_room(row.asked), row.room);
    auto more = store.put("w-b", Json("more"), row.asked);
    ASSERT_EQ(more.has_value(), row.room);
    if (row.room) continue;
    EXPECT_EQ(more.error(), "too many uploads waiting for their call");
    // A refused put keeps nothing.
    EXPECT_EQ(store.pending(), row.kept.size());
    EXPECT_EQ(store.bytes(), bytes);
  }
}

TEST(UploadStore, ATakenUploadMakesRoomAgain) {
  UploadStore store;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < UploadStore::kMaxPending; ++i)
    ids.push_back(put(store, "w-a", Json(i), 1));
  ASSERT_FALSE(store.put("w-a", Json("one too many"), 1).has_value());
  ASSERT_TRUE(store.take("w-a", ids[5]).has_value());
  EXPECT_TRUE(store.put("w-a", Json("fits now"), 1).has_value());

  store.drop("w-a");
  const std::string big = put(store, "w-a", Json("big"), UploadStore::kMaxBytes - 10);
  put(store, "w-a", Json("small"), 10);
  ASSERT_FALSE(store.has_room(1));
  ASSERT_TRUE(store.take("w-a", big).has_value());
  EXPECT_EQ(store.bytes(), 10u);
  EXPECT_TRUE(store.has_room(UploadStore::kMaxBytes - 10));
  EXPECT_FALSE(store.has_room(UploadStore::kMaxBytes - 9));
}

}  // namespace
