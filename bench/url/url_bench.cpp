// Parsing cost of the addresses the shell checks on every gated command call.
#include <benchmark/benchmark.h>

#include "common/build_config.h"
#include "url/url.h"

namespace {

void BM_ParsePanelAddress(benchmark::State& state) {
  const std::string address =
      "https://" VESKO_APP_HOST_LITERAL "/app/shipping?standalone=1&sv=1.0.0.12";
  for (auto _ : state) benchmark::DoNotOptimize(whatwg::parse_url(address));
}
BENCHMARK(BM_ParsePanelAddress);

void BM_ParseUnicodeHost(benchmark::State& state) {
  const std::string address = "https://\xC3\x89XAMPLE.com/app/shipping?x=1";
  for (auto _ : state) benchmark::DoNotOptimize(whatwg::parse_url(address));
}
BENCHMARK(BM_ParseUnicodeHost);

void BM_Href(benchmark::State& state) {
  const auto url =
      whatwg::parse_url("https://" VESKO_APP_HOST_LITERAL "/app/shipping?standalone=1");
  for (auto _ : state) benchmark::DoNotOptimize(url->href());
}
BENCHMARK(BM_Href);

}  // namespace
