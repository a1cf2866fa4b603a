/*
 * Checks what the embedded asset table returns for its page and for paths that nearly match, and
 * the brotli decoder on its own. The page is held against fixed properties and against its source
 * file. A path that is not found and a damaged stream both show as an answer without a value.
 */
#include "config/asset_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace vesko::config {
namespace {

TEST(AssetTable, IndexInflatesToThePlaceholderPageOnEveryLookup) {
  AssetTable table = AssetTable::embedded();
  auto first = table.lookup("/index.html");
  auto second = table.lookup("/index.html");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->size(), 472u);
  EXPECT_EQ(*first, *second);
  EXPECT_TRUE(first->starts_with("<!doctype html>\n<!--\n"));
  EXPECT_TRUE(first->ends_with("-->\n<html><body></body></html>\n"));
  EXPECT_EQ(first->find('\r'), std::string::npos);
}

TEST(AssetTable, StoredPageEqualsTheSourceFile) {
  // Binary mode keeps the line ends as they are in the file, so the comparison is byte for byte.
  std::ifstream in(VESKO_INDEX_HTML, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(AssetTable::embedded().lookup("/index.html"), source);
}

TEST(AssetTable, OnlyTheExactPathIsFound) {
  AssetTable table = AssetTable::embedded();
  using namespace std::string_view_literals;
  // The sv literals keep their length: the last path is 12 bytes with its final NUL, where a plain
  // C string would end before it and be the valid path.
  for (std::string_view path :
       {"index.html"sv, "/"sv, ""sv, "/index.htm"sv, "/index.html/"sv, "/INDEX.HTML"sv,
        "//index.html"sv, "/index.html?x"sv, "/index.html\0"sv}) {
    EXPECT_FALSE(table.lookup(path).has_value()) << "path \"" << path << "\"";
  }
}

TEST(AssetTable, NoContentSecurityHashes) {
  AssetTable table = AssetTable::embedded();
  EXPECT_TRUE(table.global_csp_hashes().empty());
  EXPECT_TRUE(table.page_csp_hashes().empty());
}

TEST(InflateBrotli, RefusesDamagedStreams) {
  // "hello" as the brotli tool compresses it at quality 11.
  const std::vector<std::uint8_t> good = {0x0f, 0x02, 0x80, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x03};
  // The undamaged stream must decode first, or the refusals below would prove nothing about the
  // damage.
  ASSERT_EQ(inflate_brotli(good), "hello");

  struct Row {
    const char* name;
    std::vector<std::uint8_t> stream;
  };
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0x00);
  const Row rows[] = {
      {"empty", {}},
      {"truncated", truncated},
      {"trailing bytes", trailing},
      {"garbage", {0xff, 0xff, 0xff, 0xff}},
  };
  for (const Row& row : rows) EXPECT_FALSE(inflate_brotli(row.stream).has_value()) << row.name;
}

}  // namespace
}  // namespace vesko::config
