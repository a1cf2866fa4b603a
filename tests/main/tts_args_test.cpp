#include "src/main/tts_args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vesko::shell {
namespace {

TEST(SpeechRate, SinglePrecisionMappingClampedAtBothEnds) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* why;
    std::optional<double> rate;
    int want;
  } rows[] = {
      {"no rate is 1.0", std::nullopt, 0},
      {"the normal rate", 1.0, 0},
      {"half speed", 0.5, -50},
      {"one and a half", 1.5, 50},
      {"the top of the range", 2.0, 100},
      {"above the range", 3.0, 100},
      {"0 is raised to 0.1, never -100", 0.0, -90},
      {"a negative rate", -5.0, -90},
      {"1.005 in single precision stays below the half", 1.005, 0},
      {"a half step rounds away from zero", 1.125, 13},
      {"a negative half step rounds away from zero", 0.875, -13},
      {"too large for a float: no undefined narrowing", 1e300, 100},
      {"too small for a float", -1e300, -90},
      {"infinity", inf, 100},
      {"minus infinity", -inf, -90},
      {"not a number gives 0", std::nan(""), 0},
  };
  for (const auto& row : rows) EXPECT_EQ(speech_rate(row.rate), row.want) << row.why;
}

TEST(SpeechLanguage, PartBeforeTheFirstSeparatorWhenItIsLettersAndDigits) {
  const struct {
    const char* why;
    std::string lang;
    std::optional<std::string> want;
  } rows[] = {
      {"a region after a hyphen", "fa-IR", "fa"},
      {"a locale name", "en_US.UTF-8", "en"},
      {"a bare code", "de", "de"},
      {"the first separator counts", "zh_Hant-TW", "zh"},
      {"an empty lang gives an empty argument", "", ""},
      {"a leading hyphen gives an empty argument", "-fa", ""},
      {"digits are fine", "es419", "es419"},
      {"a line break would reach the daemon's protocol", "fa\nSET SELF RATE 100", std::nullopt},
      {"a blank", "fa IR", std::nullopt},
      {"a dot before the separator", "en.UTF-8", std::nullopt},
      {"a NUL", std::string("fa\0x", 4), std::nullopt},
      {"letters outside ASCII", "\u0641\u0627", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(speech_language(row.lang), row.want) << row.why;
}

TEST(SpeakArgv, RateLanguageThenTheTextAfterTheEndOfOptions) {
  using Argv = std::vector<std::string>;
  const struct {
    const char* why;
    std::string text;
    std::optional<std::string> lang;
    std::optional<double> rate;
    Argv want;
  } rows[] = {
      {"the full form", "salam", "fa-IR", 1.5, {"spd-say", "-r", "50", "-l", "fa", "--", "salam"}},
      {"no lang, no -l", "hi", std::nullopt, std::nullopt, {"spd-say", "-r", "0", "--", "hi"}},
      {"an empty part is passed empty",
       "hi",
       "",
       0.5,
       {"spd-say", "-r", "-50", "-l", "", "--", "hi"}},
      {"an unsafe part is left out", "hi", "f\na", 1.0, {"spd-say", "-r", "0", "--", "hi"}},
      {"an option-like text stays text",
       "-e",
       "en",
       1.0,
       {"spd-say", "-r", "0", "-l", "en", "--", "-e"}},
      {"the text is not trimmed", " hi ", std::nullopt, 1.0, {"spd-say", "-r", "0", "--", " hi "}},
  };
  for (const auto& row : rows) {
    std::optional<std::string_view> lang;
    if (row.lang) lang = *row.lang;
    EXPECT_EQ(speak_argv(row.text, lang, row.rate), row.want) << row.why;
  }
  EXPECT_EQ(cancel_argv(), (Argv{"spd-say", "-C"}));
}

TEST(CutSpeakText, FourHundredCodePointsNeverHalfACharacter) {
  auto repeat = [](const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
  };
  const std::string alef = "\u0627";       // 2 bytes
  const std::string emoji = "\U0001F600";  // 4 bytes
  const struct {
    const char* why;
    std::string text;
    std::string want;
  } rows[] = {
      {"401 two-byte letters keep 400 (800 bytes)", repeat(alef, 401), repeat(alef, 400)},
      {"400 stay whole", repeat("a", 400), repeat("a", 400)},
      {"a shorter text stays whole", "short", "short"},
      {"four-byte characters count once each", repeat("a", 399) + emoji + emoji,
       repeat("a", 399) + emoji},
      {"the empty text", "", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(cut_speak_text(row.text), row.want) << row.why;
}

}  // namespace
}  // namespace vesko::shell
