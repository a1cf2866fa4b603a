#pragma once
// Reads a call's argument text into the layer's JSON. Chunked uploads send megabytes of text
// in one string; a fast parser keeps that off the main thread's frame budget.
#include <cstddef>
#include <string>
#include <string_view>

#include "webview/ipc.h"

namespace wv {

// The parsed value, the same as Json::parse would give, or a discarded value when the text is
// not JSON.
Json parse_args_json(std::string_view text);
// Bytes the fast parser may read behind a text.
inline constexpr std::size_t kArgsJsonPadding = 64;

// The same for a text the caller gives up: with capacity for kArgsJsonPadding more bytes, it is
// read where it is instead of being copied first.
Json parse_owned_args_json(std::string text);

}  // namespace wv
