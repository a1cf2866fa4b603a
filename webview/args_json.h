#pragma once
// Reads a call's argument text into the layer's JSON. Chunked uploads send megabytes of text
// in one string; a fast parser keeps that off the main thread's frame budget.
#include <string_view>

#include "webview/ipc.h"

namespace wv {

// The parsed value, the same as Json::parse would give, or a discarded value when the text is
// not JSON.
Json parse_args_json(std::string_view text);

}  // namespace wv
