#include "src/main/window_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vesko::shell {
namespace {

TEST(ClampSize, DefaultsThenLowerThenUpperBoundNeverRounded) {
  const struct {
    const char* why;
    const SizeBounds& bounds;
    std::optional<double> width, height;
    double want_width, want_height;
  } rows[] = {
      {"no numbers give the defaults", kWindowCtlBounds, std::nullopt, std::nullopt, 1280, 800},
      {"too small is raised", kWindowCtlBounds, 100, 100, 320, 240},
      {"too large is lowered", kWindowCtlBounds, 10000, 5000, 7680, 4320},
      {"0 and negatives give the lower bound", kWindowCtlBounds, 0, -5, 320, 240},
      {"fractions stay", kWindowCtlBounds, 1000.5, 600.25, 1000.5, 600.25},
      {"a new window has larger lower bounds", kOpenWindowBounds, 100, 100, 480, 360},
      {"a new window's defaults", kOpenWindowBounds, std::nullopt, std::nullopt, 1280, 800},
      {"a new window's upper bounds", kOpenWindowBounds, 1e9, 1e9, 7680, 4320},
  };
  for (const auto& row : rows) {
    Size s = clamp_size(row.width, row.height, row.bounds);
    EXPECT_EQ(s.width, row.want_width) << row.why;
    EXPECT_EQ(s.height, row.want_height) << row.why;
  }
}

TEST(FurtherWindowLabel, KeepsAsciiLettersDigitsUnderscoresHyphensUpTo48) {
  const std::string sixty(60, 'a');
  const struct {
    const char* why;
    std::optional<std::string> requested;
    std::string want;
  } rows[] = {
      {"none gives the default", std::nullopt, "vesko-game"},
      {"a clean label stays", "vesko-battle-7", "vesko-battle-7"},
      {"blanks and punctuation drop out", "vesko battle!-#7_x.", "veskobattle-7_x"},
      {"60 letters keep their first 48", sixty, std::string(48, 'a')},
      {"dropped characters don't count towards 48", "!!" + sixty, std::string(48, 'a')},
      {"punctuation only gives the default", "!?. /", "vesko-game"},
      {"empty gives the default", "", "vesko-game"},
      {"Persian letters give the default", "\u0628\u0627\u0632\u06cc", "vesko-game"},
      {"ASCII among other letters stays in order", "\u0628a\u0627b-1", "ab-1"},
      {"a NUL drops out", std::string("ma\0in", 5), "main"},
  };
  for (const auto& row : rows) EXPECT_EQ(further_window_label(row.requested), row.want) << row.why;
}

TEST(OpenWindowTitle, ThePagesTitleEvenEmptyElseThePersianName) {
  EXPECT_EQ(open_window_title(std::nullopt), "\u0648\u0633\u06a9\u0648");
  EXPECT_EQ(open_window_title(std::string()), "");
  EXPECT_EQ(open_window_title(std::string("Battle")), "Battle");
}

}  // namespace
}  // namespace vesko::shell
