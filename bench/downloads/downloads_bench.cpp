// The pieces of one 2 MiB update chunk: parsing the argument text (the DOM parser the layer
// once used, the fast reader for texts that come with their call, and the in-place read of an
// upload, which runs on a worker), reading the string out (a copy, or borrowed as the chunk
// commands do), and, on the main thread, decoding the base64 and appending to the file. Built with
// the project, run by hand: `build/bench/downloads/downloads_bench`.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "common/glib_ptr.h"
#include "src/main/decode_base64.h"
#include "src/main/download_slots.h"
#include "webview/args_json.h"
#include "webview/ipc.h"

namespace {

constexpr std::size_t kChunk = 2 * 1024 * 1024;

std::string random_bytes(std::size_t n) {
  std::mt19937_64 rng(1);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// GLib's encoder, then CRLF after every 76 characters when `wrap` is set.
std::string encode(const std::string& bytes, bool wrap) {
  vesko::GCharPtr text(
      g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  std::string flat = text.get();
  if (!wrap) return flat;
  std::string out;
  for (std::size_t i = 0; i < flat.size(); i += 76) out += flat.substr(i, 76) + "\r\n";
  return out;
}

const std::string& chunk_text() {
  static const std::string text = encode(random_bytes(kChunk), false);
  return text;
}

const std::string& chunk_args() {
  static const std::string args = "{\"data\":\"" + chunk_text() + "\"}";
  return args;
}

void BM_DecodeBase64(benchmark::State& state) {
  const std::string text = encode(random_bytes(kChunk), state.range(0) != 0);
  for (auto _ : state) {
    auto bytes = vesko::shell::decode_base64(text);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(state.range(0) ? "text wrapped at 76 with CRLF" : "one line");
}
BENCHMARK(BM_DecodeBase64)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What the layer once did with every argument text: a DOM parse.
void BM_ArgumentsDomParse(benchmark::State& state) {
  for (auto _ : state) {
    auto json = wv::Json::parse(chunk_args(), nullptr, false);
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk_args().size()));
}
BENCHMARK(BM_ArgumentsDomParse)->Unit(benchmark::kMillisecond);

// Texts that come with their call: simdjson into the same JSON value, after a padded copy.
void BM_ArgumentsFastParse(benchmark::State& state) {
  for (auto _ : state) {
    auto json = wv::parse_args_json(chunk_args());
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk_args().size()));
}
BENCHMARK(BM_ArgumentsFastParse)->Unit(benchmark::kMillisecond);

// An upload's text, read where it is (the copy made here stands for the read of the body).
void BM_UploadParse(benchmark::State& state) {
  for (auto _ : state) {
    std::string text;
    text.reserve(chunk_args().size() + wv::kArgsJsonPadding);
    text = chunk_args();
    auto json = wv::parse_owned_args_json(std::move(text));
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk_args().size()));
}
BENCHMARK(BM_UploadParse)->Unit(benchmark::kMillisecond);

// The string out of the parsed arguments: a copy (0), or borrowed as the chunk commands do (1).
void BM_ArgumentRead(benchmark::State& state) {
  auto json = wv::Json::parse(chunk_args());
  wv::Invoke call{"vesko_update_chunk", json, false, wv::CallingWebview{"main", true},
                  wv::Resolver("x", [](wv::CommandResult) {})};
  for (auto _ : state) {
    if (state.range(0) == 0) {
      auto data = wv::ArgReader(call).string("data");
      benchmark::DoNotOptimize(data);
    } else {
      auto data = wv::ArgReader(call).borrowed_string("data");
      benchmark::DoNotOptimize(data);
    }
  }
}
BENCHMARK(BM_ArgumentRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Decode and append, as the chunk command does, into a file under a scratch TMPDIR.
void BM_ChunkAppend(benchmark::State& state) {
  // The benchmark calls this more than once: the base is taken before TMPDIR points here.
  static const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::string scratch = (base / "dl-bench.XXXXXX").string();
  if (!mkdtemp(scratch.data())) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  setenv("TMPDIR", scratch.c_str(), 1);
  vesko::shell::GuardedSlot slot;
  (void)vesko::shell::begin_download(slot, "vesko-update", "bench.AppImage", std::nullopt);
  int n = 0;
  for (auto _ : state) {
    if (++n % 32 == 0) {  // keep the file at a size a real download has
      state.PauseTiming();
      (void)vesko::shell::begin_download(slot, "vesko-update", "bench.AppImage", std::nullopt);
      state.ResumeTiming();
    }
    auto got = vesko::shell::append_chunk(slot, chunk_text());
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
  std::filesystem::remove_all(scratch);
  setenv("TMPDIR", base.c_str(), 1);
}
BENCHMARK(BM_ChunkAppend)->Unit(benchmark::kMillisecond);

}  // namespace
