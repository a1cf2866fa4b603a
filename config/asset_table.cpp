#include "config/asset_table.h"

#include <brotli/decode.h>

#include <cstdio>
#include <memory>

namespace vesko::config {

namespace generated {
extern const std::uint8_t kIndexHtmlBr[];
extern const std::size_t kIndexHtmlBrSize;
}  // namespace generated

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using DecoderPtr = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

}  // namespace

std::optional<std::string> inflate_brotli(std::span<const std::uint8_t> stream) {
  DecoderPtr decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  std::uint8_t buffer[4096];
  while (true) {
    std::uint8_t* next_out = buffer;
    std::size_t avail_out = sizeof buffer;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in,
                                                               &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean it is not the stream we stored.
        if (avail_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

AssetTable AssetTable::embedded() {
  AssetTable table;
  table.entries_.emplace("/index.html",
                         std::span(generated::kIndexHtmlBr, generated::kIndexHtmlBrSize));
  return table;
}

std::optional<std::string> AssetTable::lookup(std::string_view path) const {
  auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  auto bytes = inflate_brotli(it->second);
  if (!bytes) {
    std::fprintf(stderr, "asset %s: stored stream does not inflate\n", it->first.c_str());
  }
  return bytes;
}

}  // namespace vesko::config
