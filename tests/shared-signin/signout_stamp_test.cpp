#include "shared-signin/signout_stamp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>
#include <thread>

#include "shared-signin/clock.h"
#include "tests/shared-signin/test_support.h"

namespace vesko::signin {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(SignoutStamp, ParseTable) {
  struct Row {
    const char* name;
    std::string content;
    std::int64_t expected;
  };
  const Row rows[] = {
      {"writer's form", "1700000000000\n", 1700000000000},
      {"negative with blanks", "  -5 \n", -5},
      {"plus sign", "+7", 7},
      {"Unicode white space trimmed", "\u00a0\u300042\u2028", 42},
      {"largest", "9223372036854775807\n", kMax},
      {"smallest", "-9223372036854775808", kMin},
      {"one above the largest", "9223372036854775808", 0},
      {"empty", "", 0},
      {"blank", " \n\t", 0},
      {"minus alone", "-", 0},
      {"plus alone", "+", 0},
      {"two signs", "+-5", 0},
      {"trailing letter", "12a", 0},
      {"inner blank", "1 2", 0},
      {"not UTF-8", "12\xff", 0},
      {"NUL inside",
       std::string("1\0"
                   "2",
                   3),
       0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(parse_signed_out_at(row.content), row.expected) << row.name;
  }
}

TEST(SignoutStamp, ReaderTakesOnlyASmallRegularFile) {
  test::TempDir dir;
  const auto stamp = dir / kStampFileName;
  EXPECT_EQ(read_signed_out_at(dir.path()), 0) << "missing";
  EXPECT_EQ(read_signed_out_at(dir / "absent-dir"), 0) << "missing directory";

  test::write_file(stamp, "123\n");
  EXPECT_EQ(read_signed_out_at(dir.path()), 123);

  test::write_file(stamp, std::string(5000, ' ') + "9\n");
  EXPECT_EQ(read_signed_out_at(dir.path()), 0) << "over the size cap";

  std::filesystem::remove(stamp);
  test::write_file(dir / "elsewhere", "77\n");
  std::filesystem::create_symlink(dir / "elsewhere", stamp);
  EXPECT_EQ(read_signed_out_at(dir.path()), 0) << "symlink not followed";

  std::filesystem::remove(stamp);
  ASSERT_EQ(::mkfifo(stamp.c_str(), 0600), 0);
  EXPECT_EQ(read_signed_out_at(dir.path()), 0) << "a FIFO neither hangs nor counts";
}

TEST(SignoutStamp, NextStampAlwaysGrowsAndSaturates) {
  EXPECT_EQ(next_signed_out_at(0, 1000), 1000);
  EXPECT_EQ(next_signed_out_at(1000, 1000), 1001) << "same millisecond";
  EXPECT_EQ(next_signed_out_at(5000, 1000), 5001) << "clock went back";
  EXPECT_EQ(next_signed_out_at(kMax, 1000), kMax) << "saturates";
  EXPECT_EQ(next_signed_out_at(-5, 0), 0);
}

TEST(SignoutStamp, WriterReplacesAtomically) {
  test::TempDir dir;
  ASSERT_TRUE(write_signed_out_at(dir.path(), 1700000000000));
  EXPECT_EQ(test::read_file(dir / kStampFileName), "1700000000000\n");
  ASSERT_TRUE(write_signed_out_at(dir.path(), -5));
  EXPECT_EQ(test::read_file(dir / kStampFileName), "-5\n");

  // A reader polling during many rewrites sees only whole stamps.
  ASSERT_TRUE(write_signed_out_at(dir.path(), 2));
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      const std::string s = test::read_file(dir / kStampFileName);
      if (s != "1111111111111\n" && s != "2\n") ++torn;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(write_signed_out_at(dir.path(), i % 2 ? 1111111111111 : 2));
  }
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SignoutStamp, NowMsIsTheWallClock) {
  const auto sys = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  EXPECT_NEAR(static_cast<double>(now_ms()), static_cast<double>(sys), 1000.0);
}

}  // namespace
}  // namespace vesko::signin
