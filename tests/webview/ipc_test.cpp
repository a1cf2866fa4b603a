// The argument reader's values and texts for every kind of key, without a window: a call is
// built as the layer builds it and read as a command would.
#include "webview/ipc.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using wv::Json;

// The name `cmd` is fixed here and reappears in the expected error texts, so changing it breaks
// those comparisons. The resolver's callback ignores its result, because these tests only read
// arguments and check no reply.
wv::Invoke call_with(Json args, bool bytes_payload = false) {
  return wv::Invoke{"cmd", std::move(args), bytes_payload, wv::CallingWebview{"main", true},
                    wv::Resolver("cmd", [](wv::CommandResult) {})};
}

// A read turned into text: "none", the value as JSON, or "error: " and the text.
template <typename T>
std::string shown(const std::expected<std::optional<T>, std::string>& r) {
  // The error is tested before any dereference. In a successful result, the first `*` opens the
  // expected and the second the optional, so an empty optional becomes `none` without being read.
  if (!r) return "error: " + r.error();
  // Dumping through Json keeps the type visible: a string gains quotes, and a double read from the
  // integer 2 prints as `2.0`, not `2`.
  return *r ? Json(**r).dump() : "none";
}

// Takes the result of the required `string` reader, which holds no optional and so cannot match
// the template above. It has no `none` case: an absent key must show up as an error.
std::string shown(const std::expected<std::string, std::string>& r) {
  return r ? Json(*r).dump() : "error: " + r.error();
}

// Each reader is wrapped to the same signature, with the key fixed to `k`, so readers of different
// result types can share one table.
TEST(ArgReader, EveryReaderOnEveryKindOfValue) {
  using Read = std::function<std::string(const wv::ArgReader&)>;
  const Read str = [](const wv::ArgReader& r) { return shown(r.string("k")); };
  const Read opt_str = [](const wv::ArgReader& r) { return shown(r.opt_string("k")); };
  const Read u64 = [](const wv::ArgReader& r) { return shown(r.opt_u64("k")); };
  const Read u32 = [](const wv::ArgReader& r) { return shown(r.opt_u32("k")); };
  const Read f64 = [](const wv::ArgReader& r) { return shown(r.opt_f64("k")); };
  // Shared start of the type mismatch errors only. The absent required key has a different text
  // after the command name, so its row spells the message out in full.
  const std::string bad = "error: invalid args `k` for command `cmd`: invalid type: ";
  // A braced pair starting with a string makes Json build an object, so `{{"k", {1}}}` is an
  // object whose `k` holds the array `[1]`. The limit rows pin the exact edge: 4294967295 is read
  // as u32, while 4294967296 must give an error instead of wrapping to 0.
  const struct {
    const char* name;
    Read read;
    Json args;
    std::string expected;
  } rows[] = {
      {"string present", str, {{"k", "v"}}, "\"v\""},
      {"string absent", str, Json::object(),
       "error: invalid args `k` for command `cmd`: command cmd missing required key k"},
      {"string given as null", str, {{"k", nullptr}}, bad + "null, expected a string"},
      {"string given a number", str, {{"k", 5}}, bad + "integer `5`, expected a string"},
      {"optional string present", opt_str, {{"k", "v"}}, "\"v\""},
      {"optional string absent", opt_str, Json::object(), "none"},
      {"optional string null", opt_str, {{"k", nullptr}}, "none"},
      {"optional string no arguments at all", opt_str, nullptr, "none"},
      {"optional string given a boolean",
       opt_str,
       {{"k", true}},
       bad + "boolean `true`, expected a string"},
      {"u64 largest", u64, {{"k", 18446744073709551615u}}, "18446744073709551615"},
      {"u64 null", u64, {{"k", nullptr}}, "none"},
      {"u64 negative", u64, {{"k", -1}}, bad + "integer `-1`, expected u64"},
      {"u64 fractional", u64, {{"k", 1.5}}, bad + "floating point `1.5`, expected u64"},
      {"u64 a sequence", u64, {{"k", {1}}}, bad + "sequence, expected u64"},
      {"u32 largest", u32, {{"k", 4294967295u}}, "4294967295"},
      {"u32 one past", u32, {{"k", 4294967296u}}, bad + "integer `4294967296`, expected u32"},
      {"u32 negative", u32, {{"k", -1}}, bad + "integer `-1`, expected u32"},
      {"u32 absent", u32, Json::object(), "none"},
      {"f64 fractional", f64, {{"k", 0.5}}, "0.5"},
      {"f64 integer", f64, {{"k", 2}}, "2.0"},
      {"f64 negative integer", f64, {{"k", -3}}, "-3.0"},
      {"f64 a string", f64, {{"k", "1"}}, bad + "string \"1\", expected f64"},
      {"f64 a map", f64, {{"k", Json::object()}}, bad + "map, expected f64"},
      {"f64 null", f64, {{"k", nullptr}}, "none"},
  };
  for (const auto& row : rows) {
    // The arguments are copied from the const row. The call is a named variable, so it outlives
    // the temporary reader built from it on the next line.
    wv::Invoke call = call_with(row.args);
    EXPECT_EQ(row.read(wv::ArgReader(call)), row.expected) << row.name;
  }
}

// The flag must decide the outcome here, not the null arguments: with the flag off, the table
// above expects `opt_string` on null arguments to give `none`. With it on, even the optional
// readers must report an error.
TEST(ArgReader, BytesPayloadRefusesEveryKey) {
  wv::Invoke call = call_with(nullptr, /*bytes_payload=*/true);
  wv::ArgReader reader(call);
  const std::string text =
      "error: invalid args `k` for command `cmd`: command cmd expected a value for key k but the "
      "IPC call used a bytes payload";
  EXPECT_EQ(shown(reader.string("k")), text);
  EXPECT_EQ(shown(reader.opt_string("k")), text);
  EXPECT_EQ(shown(reader.opt_u64("k")), text);
  EXPECT_EQ(shown(reader.opt_u32("k")), text);
  EXPECT_EQ(shown(reader.opt_f64("k")), text);
}

// Page scripts can't send this (the engine's JSON.stringify gives up first), but nothing must
// walk the arguments recursively on the main thread's stack: reading and dropping them stays
// flat however deep they nest.
TEST(ArgReader, DeeplyNestedArgumentsAreReadAndDroppedWithoutRecursion) {
  // The nesting has to be deep enough that one stack frame per level would exhaust a usual thread
  // stack; a small depth would let recursive code pass.
  constexpr std::size_t kDepth = 1'000'000;
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"arrays", "{\"k\":" + std::string(kDepth, '[') + std::string(kDepth, ']') + "}"},
      {"objects", "{\"k\":" +
                      [] {
                        std::string open, close;
                        // The comma operator puts both appends in the loop body, keeping openings
                        // and closings equal in number. A depth of 2 would give `{"a":{"a":0}}`.
                        for (std::size_t i = 0; i < kDepth; ++i) open += "{\"a\":", close += "}";
                        return open + "0" + close;
                      }() +
                      "}"},
  };
  for (const auto& row : rows) {
    // With exceptions off, a parse failure returns a discarded value, which the assertion catches
    // before anything reads it.
    Json args = Json::parse(row.text, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(args.is_discarded()) << row.name;
    // Moved, not copied, since copying a Json value descends through its levels recursively. The
    // call is destroyed at the end of each pass, so dropping the nested value is exercised too.
    wv::Invoke call = call_with(std::move(args));
    wv::ArgReader reader(call);
    // Only the prefix is compared: `k` holds an array or an object, which neither reader accepts.
    // The last check looks up a key that isn't there, so the deep value beside it must not disturb
    // the `none` result.
    EXPECT_TRUE(shown(reader.string("k")).starts_with("error: ")) << row.name;
    EXPECT_TRUE(shown(reader.opt_u64("k")).starts_with("error: ")) << row.name;
    EXPECT_EQ(shown(reader.opt_string("missing")), "none") << row.name;
  }
}

}  // namespace
