/*
 * The argument parser runs beside Json::parse on the same texts, and both results must agree in
 * value, key order, number kind and whether the text is refused. typed() turns each result into a
 * string that makes those differences visible. The texts are hand-picked edge cases, one large
 * string, one deeply nested array and a run of random numbers.
 */
#include "webview/args_json.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using wv::Json;

// The value with the kind of every number spelled out, so that 5 as unsigned and 5 as signed
// differ: the argument reader's texts depend on the kind.
std::string typed(const Json& v) {
  // Recurses through containers and marks each number with a letter: {"a":[1,-2]} becomes
  // {"a":[u1,i-2,],}. The trailing commas do no harm, as the text is only compared and never
  // parsed.
  switch (v.type()) {
    case Json::value_t::object: {
      std::string out = "{";
      for (auto it = v.begin(); it != v.end(); ++it)
        out += Json(it.key()).dump() + ":" + typed(*it) + ",";
      return out + "}";
    }
    case Json::value_t::array: {
      std::string out = "[";
      for (const auto& e : v) out += typed(e) + ",";
      return out + "]";
    }
    case Json::value_t::number_unsigned:
      return "u" + v.dump();
    case Json::value_t::number_integer:
      return "i" + v.dump();
    case Json::value_t::number_float:
      return "f" + v.dump();
    case Json::value_t::discarded:
      return "discarded";
    default:
      return v.dump();
  }
}

TEST(ArgsJson, SameValuesAndKindsAsTheDomParser) {
  const std::string big(3 * 1024 * 1024, 'Q');
  // Several rows sit on integer limits: 18446744073709551615 is the largest unsigned 64-bit value
  // and -9223372036854775808 the smallest signed one, so one step beyond either no longer fits an
  // integer kind.
  const char* rows[] = {
      R"({"filename":"a.exe","total":6})",
      R"({"total":-1})",
      R"({"total":1.5})",
      R"({"total":-0})",
      R"({"total":-0.0})",
      R"({"total":1e2})",
      R"({"total":18446744073709551615})",
      R"({"total":18446744073709551616})",
      R"({"total":9223372036854775807})",
      R"({"total":9223372036854775808})",
      R"({"total":-9223372036854775808})",
      R"({"total":-9223372036854775809})",
      R"({"total":1e400})",
      R"({"x":0.1,"y":2.5e-308,"z":123456789012345678901234567890.5})",
      R"({"b":"z","a":"y","b":"last"})",
      R"({"s":"\u00e9\ud83d\ude00\u0000\n\"\\\/"})",
      R"({"s":"\ud800"})",
      R"({"s":"\udc00x"})",
      R"({"nested":{"a":[1,-2,3.0,true,false,null,"x",[],{}]}})",
      R"([1,2])",
      R"("text")",
      R"(null)",
      R"(  {"a" : 1 }  )",
      R"({"a":1,})",
      R"({"a":1} x)",
      R"({"a":01})",
      R"({"a":"\x"})",
      "{\"a\":\"\xff\"}",
      "{\"a\":\"\t\"}",
      "",
      "   ",
      R"({"a":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
  };
  for (const char* text : rows) {
    // The last argument turns exceptions off, so a malformed text gives a discarded value to
    // compare instead of a throw.
    EXPECT_EQ(typed(wv::parse_args_json(text)), typed(Json::parse(text, nullptr, false))) << text;
    // An upload's text is read in place, with or without room for the padding behind it.
    std::string owned = text, roomy = text;
    // Guarantees the spare capacity for this copy only. Each string is moved from below, hence two
    // copies, with the expected value read from the untouched text.
    roomy.reserve(roomy.size() + wv::kArgsJsonPadding);
    EXPECT_EQ(typed(wv::parse_owned_args_json(std::move(owned))),
              typed(Json::parse(text, nullptr, false)))
        << text;
    EXPECT_EQ(typed(wv::parse_owned_args_json(std::move(roomy))),
              typed(Json::parse(text, nullptr, false)))
        << text;
  }
  std::string chunk = "{\"data\":\"" + big + "\"}";
  // Compares only the length, through a reference that avoids copying the string.
  EXPECT_EQ(wv::parse_args_json(chunk)["data"].get_ref<const std::string&>().size(), big.size());
  // typed() also recurses once per level, so a much larger depth would strain the test's own
  // stack.
  std::string deep = std::string(2000, '[') + std::string(2000, ']');
  EXPECT_EQ(typed(wv::parse_args_json(deep)), typed(Json::parse(deep, nullptr, false)));
}

TEST(ArgsJson, RandomNumbersKeepTheirKinds) {
  // The fixed seed makes a failing number come up again on the next run.
  std::mt19937_64 rng(42);
  for (int i = 0; i < 5000; ++i) {
    std::string number;
    switch (i % 4) {
      case 0:
        // Reading the random bits as signed yields negative numbers as well as positive ones.
        number = std::to_string(static_cast<std::int64_t>(rng()));
        break;
      case 1:
        number = std::to_string(rng());
        break;
      case 2:
        number = std::to_string(static_cast<double>(rng()) / 1e9);
        break;
      default:
        // Gives -500 to 499 with an exponent from -20 to 19, so whole values such as 12e3 are
        // covered in exponent form.
        number = std::to_string(static_cast<int>(rng() % 1000) - 500) + "e" +
                 std::to_string(static_cast<int>(rng() % 40) - 20);
    }
    std::string text = "{\"n\":" + number + "}";
    EXPECT_EQ(typed(wv::parse_args_json(text)), typed(Json::parse(text, nullptr, false))) << text;
  }
}

}  // namespace
