#pragma once
// A text handed to the engine as a stream that owns it, for the layer's scheme answers.
#include <gio/gio.h>

#include <string>

#include "common/glib_ptr.h"

namespace wv {

inline vesko::GObjectPtr<GInputStream> string_stream(std::string text) {
  auto* owned = new std::string(std::move(text));
  vesko::GBytesPtr bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      owned));
  return vesko::GObjectPtr<GInputStream>(g_memory_input_stream_new_from_bytes(bytes.get()));
}

}  // namespace wv
