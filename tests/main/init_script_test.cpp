/*
 * Checks js_quote and the two init script builders by running their output in a JavaScriptCore
 * context. A quoted string goes through a JavaScript function that lists its code points, and the
 * list is compared with the one GLib reads from the original bytes, so a wrong escape shows up as
 * different numbers. Further tables fix the exact spelling of the escapes and the handling of
 * ill-formed UTF-8. The script tests must define window first, because a bare context has none.
 */
#include "src/main/init_script.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>
#include <string>
#include <vector>

#include "common/glib_ptr.h"

namespace vesko::shell {
namespace {

using vesko::GCharPtr;
using vesko::GObjectPtr;

// Code points as JavaScript sees them: lone surrogates would show as their own units.
constexpr char kCodePoints[] =
    "(function (s) { const a = []; for (const c of s) a.push(c.codePointAt(0)); "
    "return a.join(','); })";

// Runs strict code; an exception fails the test and gives none.
std::optional<std::string> eval_strict(JSCContext* ctx, const std::string& code) {
  // The directive counts only as the first statement. Strict mode rejects octal escapes, so a NUL
  // written as \0 straight before a digit would be a syntax error here instead of passing as
  // another character.
  std::string strict = "\"use strict\";\n" + code;
  GObjectPtr<JSCValue> value(jsc_context_evaluate(ctx, strict.data(), strict.size()));
  // The exception stays on the context until it is cleared, so without the clear the next
  // evaluation would report it again. Its message is read first, while the exception is still
  // held.
  if (JSCException* e = jsc_context_get_exception(ctx)) {
    ADD_FAILURE() << "exception: " << jsc_exception_get_message(e) << "\nin: " << strict;
    jsc_context_clear_exception(ctx);
    return std::nullopt;
  }
  // The result is a C string and ends at the first NUL, which is why values that may contain one
  // are compared as lists of code points.
  GCharPtr text(jsc_value_to_string(value.get()));
  return std::string(text.get());
}

// The code points of valid UTF-8 text, read independently through GLib.
std::string code_points_of(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    gunichar c = 0;
    std::size_t len = 1;
    if (s[0] != '\0') {  // GLib stops at NUL, so NUL is read here
      c = g_utf8_get_char_validated(s.data(), static_cast<gssize>(s.size()));
      // GLib answers -1 for an invalid sequence and -2 for one cut short. Either means that the
      // test's own data is wrong, not the code under test.
      if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
        ADD_FAILURE() << "fixture must be valid UTF-8";
        return out;
      }
      len = static_cast<std::size_t>(g_utf8_next_char(s.data()) - s.data());
    }
    if (!out.empty()) out += ',';
    out += std::to_string(c);
    // Moves on by bytes, not characters: U+2028 adds 8232 to the list and takes three bytes off
    // the front.
    s.remove_prefix(len);
  }
  return out;
}

class JsQuote : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so globals set by one test are not seen in
  // another.
  GObjectPtr<JSCContext> ctx{jsc_context_new()};
};

TEST_F(JsQuote, HostileStringsRoundTripThroughStrictJavaScript) {
  using namespace std::string_literals;
  // The NUL rows are written in pieces because \0 directly before 12 would be read as the octal
  // escape for a line feed. The s suffix keeps the full length, NULs included.
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"plain address", "https://app.vesko.ir/app/shipping?standalone=1&sv=1.0.0.12"},
      {"empty", ""},
      {"quotes", R"(a"b'c`d)"},
      {"backslashes", R"(\ \\ \" \u0041 \x41 \n)"},
      {"NUL followed by digits",
       "a\0"
       "12\0"
       "0\0"s},
      {"NUL then 8 and 9",
       "\0"
       "8\0"
       "9"s},
      {"tab CR LF", "a\tb\rc\nd"},
      {"other controls", "\x01\x07\x08\x0b\x0c\x1b\x7f\u0085\u009f"},
      {"line and paragraph separators", "a\u2028b\u2029c"},
      {"no-break and other spaces", "a\u00a0b\u2007c\u3000d\u202f e"},
      {"combining marks", "e\u0301 a\u20dd \u0903"},
      {"RTL and format marks", "\u200f\u200e\u202e\u2066\u200c\u200d\ufeff"},
      {"private use and unassigned", "\ue000\U000f0000\u0378\U000effff"},
      {"emoji", "\U0001F600\U0001F1EE\U0001F1F7 \U0001F468\u200D\U0001F469"},
      {"Persian title", "\u062D\u0645\u0644\u200C\u0648\u0646\u0642\u0644"},
      {"script end tag", "</script><script>alert(1)</script>"},
      {"comment and template openers", "/* // ${x} <!-- -->"},
      {"highest code point", "\U0010FFFF"},
  };
  for (const auto& [name, value] : rows) {
    std::string literal = js_quote(value);
    auto got = eval_strict(ctx.get(), std::string(kCodePoints) + "(" + literal + ")");
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, code_points_of(value)) << name << ": " << literal;
  }
}

TEST_F(JsQuote, EscapesAsDescribed) {
  using namespace std::string_literals;
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"a'b c", "\"a'b c\""},
      {"\\\"", R"("\\\"")"},
      {"\t\r\n", R"("\t\r\n")"},
      {"\0"
       "1"s,
       R"("\u{0}1")"},
      {"\x1f", R"("\u{1f}")"},
      {"\u00a0\u2028\u2029", R"("\u{a0}\u{2028}\u{2029}")"},
      {"e\u0301", R"("e\u{301}")"},
      {"\U000F0000", R"("\u{f0000}")"},
      {"\u062D\u200C", "\"\u062D\\u{200c}\""},
      {"\U0001F600", "\"\U0001F600\""},
  };
  for (const auto& [value, literal] : rows) EXPECT_EQ(js_quote(value), literal);
}

TEST_F(JsQuote, IllFormedBytesBecomeReplacementCharacters) {
  // Each maximal ill-formed part becomes one U+FFFD, 65533. The bytes f0 9f 98 are a proper start
  // of a sequence and give one, but a0 cannot follow ed, so the encoded surrogate gives three.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"a\xff"
       "b",
       "97,65533,98"},
      {"\xc3", "65533"},                      // truncated two-byte sequence
      {"\xe2\x80", "65533"},                  // truncated three-byte sequence: one maximal part
      {"\xed\xa0\x80", "65533,65533,65533"},  // encoded surrogate: three ill-formed bytes
      {"\xc0\xaf", "65533,65533"},            // overlong
      {"\xf4\x90\x80\x80", "65533,65533,65533,65533"},  // above U+10FFFF
      {"\xf0\x9f\x98"
       "x",
       "65533,120"},
  };
  for (const auto& [value, points] : rows) {
    std::string literal = js_quote(value);
    // The literal must be valid UTF-8 by itself; otherwise the replacement characters seen below
    // could come from the engine's decoding and not from js_quote.
    EXPECT_TRUE(g_utf8_validate_len(literal.data(), literal.size(), nullptr));
    auto got = eval_strict(ctx.get(), std::string(kCodePoints) + "(" + literal + ")");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, points) << literal;
  }
}

TEST_F(JsQuote, MainInitScriptSetsBothGlobalsThenRunsThePageScript) {
  using namespace std::string_literals;
  const std::string start_url =
      "https://app.vesko.ir/a\"b\\c\0"
      "1\u2028</script>"s;
  const std::string page_script = "window.__seen = [window.__VS_PANEL_URL, window.__VS_BOOT_LANG];";
  std::string script = build_main_init_script(start_url, "fa", page_script);
  EXPECT_TRUE(script.starts_with("window.__VS_PANEL_URL=\""));
  EXPECT_TRUE(script.ends_with(";\n" + page_script));
  // A raw NUL would end the script early wherever it is passed on as a C string.
  EXPECT_EQ(script.find('\0'), std::string::npos);

  // The trailing 0 makes the result a plain number instead of the global object.
  ASSERT_TRUE(eval_strict(ctx.get(), "globalThis.window = globalThis; 0"));
  ASSERT_TRUE(eval_strict(ctx.get(), script));
  EXPECT_EQ(eval_strict(ctx.get(), std::string(kCodePoints) + "(window.__VS_PANEL_URL)"),
            code_points_of(start_url));
  EXPECT_EQ(eval_strict(ctx.get(), "window.__VS_BOOT_LANG"), "fa");
  // The page script stored both globals while it ran, so finding their values in __seen shows that
  // they were set before it started.
  EXPECT_EQ(eval_strict(ctx.get(), "window.__seen[1] + window.__seen[0].length"),
            "fa" + std::to_string(start_url.size() - 2));  // U+2028 is 3 bytes, 1 unit
}

TEST_F(JsQuote, EmptyBootLanguageIsTheEmptyString) {
  std::string script = build_main_init_script("https://x/", "", "");
  EXPECT_EQ(script, "window.__VS_PANEL_URL=\"https://x/\";\nwindow.__VS_BOOT_LANG=\"\";\n");
  ASSERT_TRUE(eval_strict(ctx.get(), "globalThis.window = globalThis; 0"));
  ASSERT_TRUE(eval_strict(ctx.get(), script));
  // typeof tells an empty string from a missing one: had the script left the global out, this
  // would read "undefined:undefined".
  EXPECT_EQ(eval_strict(ctx.get(), "typeof window.__VS_BOOT_LANG + ':' + window.__VS_BOOT_LANG"),
            "string:");
}

TEST_F(JsQuote, FurtherInitScriptSetsOnlyThePanelAddress) {
  const std::string page_script = "window.__seen = typeof window.__VS_BOOT_LANG;";
  std::string script = build_further_init_script("https://x/a\"b", page_script);
  EXPECT_EQ(script, "window.__VS_PANEL_URL=\"https://x/a\\\"b\";\n" + page_script);
  ASSERT_TRUE(eval_strict(ctx.get(), "globalThis.window = globalThis; 0"));
  ASSERT_TRUE(eval_strict(ctx.get(), script));
  // typeof gives "undefined" for a property that does not exist and throws nothing, so __seen
  // shows that this script sets no boot language.
  EXPECT_EQ(eval_strict(ctx.get(), "window.__VS_PANEL_URL + ' ' + window.__seen"),
            "https://x/a\"b undefined");
}

}  // namespace
}  // namespace vesko::shell
