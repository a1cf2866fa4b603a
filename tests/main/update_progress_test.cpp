#include "src/main/update_progress.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace vesko::shell;

TEST(UpdateProgress, PercentRounding) {
  const struct {
    const char* why;
    std::uint64_t received, total;
    std::int32_t percent;
  } rows[] = {
      {"nothing announced", 5, 0, -1},
      {"nothing announced, nothing received", 0, 0, -1},
      {"nothing received yet", 0, 200, 0},
      {"a half rounds up", 1, 200, 1},
      {"two thirds", 2, 3, 67},
      {"one third", 1, 3, 33},
      {"99.5 rounds to 100", 199, 200, 100},
      {"just below a half", 1, 201, 0},
      {"complete", 200, 200, 100},
      {"more received than announced", 300, 200, 100},
      {"far more than announced", UINT64_MAX, 1, 100},
      {"huge sizes", UINT64_MAX / 2, UINT64_MAX, 50},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(progress_percent(row.received, row.total), row.percent) << row.why;
  }
}

TEST(UpdateProgress, PayloadIsCompactWithKeysInOrder) {
  EXPECT_EQ(progress_payload({1, 200, 1}).dump(), R"({"received":1,"total":200,"percent":1})");
  EXPECT_EQ(progress_payload({7, 0, -1}).dump(), R"({"received":7,"total":0,"percent":-1})");
}

}  // namespace
