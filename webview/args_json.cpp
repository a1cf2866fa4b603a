#include "webview/args_json.h"

#include <simdjson.h>

#include <cstdint>

namespace wv {
namespace {

static_assert(kArgsJsonPadding == simdjson::SIMDJSON_PADDING);

// Each kind maps to the kind the DOM parser gives, so the argument reader's texts stay the
// same: non-negative integers are unsigned, negative ones signed, the rest floating point.
Json convert(simdjson::dom::element e) {
  switch (e.type()) {
    case simdjson::dom::element_type::OBJECT: {
      Json out = Json::object();
      // A repeated key keeps its first place and its last value, as in the DOM parser.
      for (auto field : simdjson::dom::object(e)) {
        out[std::string(field.key)] = convert(field.value);
      }
      return out;
    }
    case simdjson::dom::element_type::ARRAY: {
      Json out = Json::array();
      for (auto item : simdjson::dom::array(e)) out.push_back(convert(item));
      return out;
    }
    case simdjson::dom::element_type::STRING:
      return Json(std::string(std::string_view(e)));
    case simdjson::dom::element_type::INT64: {
      std::int64_t v = int64_t(e);
      if (v >= 0) return Json(static_cast<std::uint64_t>(v));
      return Json(v);
    }
    case simdjson::dom::element_type::UINT64:
      return Json(uint64_t(e));
    case simdjson::dom::element_type::DOUBLE:
      return Json(double(e));
    case simdjson::dom::element_type::BOOL:
      return Json(bool(e));
    case simdjson::dom::element_type::NULL_VALUE:
      break;
  }
  return Json(nullptr);
}

// `text` has the fast parser's padding readable behind it.
Json parse(std::string_view text) {
  // simdjson reads -0 as the integer 0, where the DOM parser keeps it signed; such texts are
  // rare, so they go to the DOM parser whole.
  if (text.find("-0") != std::string_view::npos) return Json::parse(text, nullptr, false);
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  // Whatever the fast parser refuses (numbers beyond 64 bits or doubles, deep nesting,
  // surrogates) goes to the DOM parser, which has the last word on what is JSON.
  if (parser.parse(text.data(), text.size(), false).get(root) == simdjson::SUCCESS) {
    return convert(root);
  }
  return Json::parse(text, nullptr, false);
}

}  // namespace

Json parse_args_json(std::string_view text) {
  simdjson::padded_string padded(text);
  return parse(padded);
}

Json parse_owned_args_json(std::string text) {
  std::size_t size = text.size();
  text.resize(size + kArgsJsonPadding);
  return parse(std::string_view(text.data(), size));
}

}  // namespace wv
