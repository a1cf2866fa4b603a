/*
 * Tests the UTF-8, white-space and ASCII helpers, mainly on malformed bytes and on values at the
 * edge of a rule. Each table row carries a reason that is printed when its check fails. Bytes
 * beyond ASCII are written as hex escapes, so the inputs do not depend on the encoding of the
 * source.
 */
#include "common/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

#include "common/ascii.h"

namespace vesko {
namespace {

using namespace std::string_literals;

TEST(Utf8, Validity) {
  struct Row {
    // std::string keeps the length, so the row with the s suffix holds all three bytes; a plain
    // literal would end at the U+0000.
    std::string bytes;
    bool valid;
    const char* why;
  } rows[] = {
      {"", true, "empty text"},
      {"plain ascii", true, "ASCII"},
      {"a\0b"s, true, "U+0000 is a character; callers that need C strings check for it"},
      {"\xD9\x81\xD8\xA7", true, "two-byte letters"},
      {"\xEF\xBF\xBD", true, "U+FFFD itself"},
      {"\xF4\x8F\xBF\xBF", true, "U+10FFFF, the last scalar value"},
      {"\xC0\xAF", false, "overlong two-byte form"},
      {"\xE0\x80\xAF", false, "overlong three-byte form"},
      {"\xED\xA0\x80", false, "a surrogate"},
      {"\xF4\x90\x80\x80", false, "past U+10FFFF"},
      {"\xE2\x82", false, "cut short at the end"},
      {"\x80", false, "a lone continuation byte"},
      {"\xFF", false, "a byte that never occurs"},
  };
  for (const Row& row : rows) EXPECT_EQ(valid_utf8(row.bytes), row.valid) << row.why;
}

// In E2 82 x the first two bytes could begin a three-byte character, so together they become one
// U+FFFD and x survives. After F0 the second byte must be 90 to BF, so F0 80 80 breaks up into
// three replacements.
TEST(Utf8, DecodingReplacesEachMaximalIllFormedPrefixOnce) {
  struct Row {
    std::string bytes;
    std::u32string code_points;
    const char* why;
  } rows[] = {
      {"a\xD9\x81", U"a\u0641", "valid text decodes exactly"},
      {"\xE2\x82x", U"\uFFFDx", "a cut-short sequence is one replacement"},
      {"\xF0\x80\x80", U"\uFFFD\uFFFD\uFFFD", "an impossible second byte ends the prefix at once"},
      {"\xC0\xAF", U"\uFFFD\uFFFD", "overlong lead bytes never start a sequence"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(decode_utf8(row.bytes), row.code_points) << row.why;
    // Replacement loses the original bytes, so only valid rows can make the round trip.
    if (valid_utf8(row.bytes)) {
      EXPECT_EQ(encode_utf8(row.code_points), row.bytes) << row.why;
    }
  }
}

TEST(WhiteSpace, TrimsTheUnicodePropertyAndStopsAtBytesThatAreNotText) {
  // Some literals are split before the 0 because a hex escape takes in every hex digit that
  // follows: \x80 and 0 in one literal would read as \x800.
  struct Row {
    std::string in;
    std::string out;
    const char* why;
  } rows[] = {
      {" \t\n0\r\v\f", "0", "ASCII white space"},
      {"\xC2\xA0\xE3\x80\x80"
       "0\xE2\x80\xA8\xC2\x85",
       "0", "NBSP, ideographic space, LS, NEL"},
      {"\xE2\x80\x8B"
       "0",
       "\xE2\x80\x8B"
       "0",
       "ZERO WIDTH SPACE is no White_Space"},
      {"  ", "", "only white space"},
      {" a b ", "a b", "inner white space stays"},
      {" \xFF ", "\xFF", "an invalid byte is no white space"},
      {"\xA0 0", "\xA0 0", "a lone continuation byte at the front stops trimming"},
      {"0 \xC2", "0 \xC2", "a cut-short sequence at the end stops trimming"},
  };
  for (const Row& row : rows) EXPECT_EQ(trim_white_space(row.in), row.out) << row.why;
}

TEST(Ascii, CaseMappingTouchesOnlyAsciiLetters) {
  // C3 89 is a capital letter whose small form is C3 A9; being outside ASCII, it must come back
  // unchanged.
  EXPECT_EQ(ascii_lower("HTTPS://Ab-Z.\xC3\x89"), "https://ab-z.\xC3\x89");
  EXPECT_TRUE(equals_ascii_ignoring_case("XN--a", "xn--A"));
  EXPECT_FALSE(equals_ascii_ignoring_case("xn-", "xn--"));
  EXPECT_TRUE(starts_with_ascii_ignoring_case("Xn--abc", "xn--"));
  EXPECT_EQ(hex_digit_value('F'), 15);
  EXPECT_EQ(hex_digit_value('a'), 10);
  EXPECT_EQ(hex_digit_value('7'), 7);
}

}  // namespace
}  // namespace vesko
