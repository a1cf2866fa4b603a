// Device lock round trip, and a full mint (ticket + client session) against the
// loopback HTTPS stand-in, next to the same two POSTs made with bare libcurl, so
// that the difference is the library's own overhead.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fstream>

#include "shared-signin/device_lock.h"
#include "shared-signin/net.h"
#include "tests/shared-signin/test_support.h"

namespace vesko::signin {
namespace {

using test::reply;

void BM_AcquireReleaseUncontended(benchmark::State& state) {
  test::TempDir dir;
  for (auto _ : state) {
    auto lock = acquire_device_lock(dir.path(), std::chrono::seconds(3));
    if (!lock) {
      state.SkipWithError("lock not taken");
      break;
    }
    release_device_lock(*lock);
  }
}
BENCHMARK(BM_AcquireReleaseUncontended);

test::TestServer& server() {
  static test::TestServer s(
      {{"/api/sso/ticket", reply(200, R"({"ticket":"0123456789abcdef0123"})")},
       {"/api/sso/client-session",
        reply(200, R"({"user":{"id":"u1"},"token":"acc","refreshToken":"refresh-0123456789"})")}});
  return s;
}

// The test CA alone, or appended to the system bundle as a real trust store would be.
std::string ca_file(bool with_system_bundle) {
  if (!with_system_bundle) return test::test_certs().ca.string();
  static const std::string bundle = [] {
    const auto path = test::test_certs().dir / "bundle.pem";
    std::ofstream out(path);
    out << test::read_file("/etc/ssl/certs/ca-certificates.crt")
        << test::read_file(test::test_certs().ca);
    return path.string();
  }();
  return bundle;
}

void BM_MintLibrary(benchmark::State& state) {
  SigninHttpClient client = server().client();
  client.ca_file = ca_file(state.range(0) != 0);
  for (auto _ : state) {
    auto ticket = mint_ticket(client, "access-token-0123456789");
    if (!ticket) {
      state.SkipWithError("ticket failed");
      break;
    }
    auto session = request_client_session(client, *ticket);
    if (!session) {
      state.SkipWithError("session failed");
      break;
    }
    benchmark::DoNotOptimize(session);
  }
}
BENCHMARK(BM_MintLibrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t discard(char*, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(size * count, ' ');
  return size * count;
}

void bare_post(const std::string& url, const std::string& ca, const char* body, const char* auth) {
  CURL* c = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  if (auth) headers = curl_slist_append(headers, auth);
  std::string sink;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_perform(c);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
}

void BM_MintBareCurl(benchmark::State& state) {
  const std::string base = server().base();
  const std::string ca = ca_file(state.range(0) != 0);
  for (auto _ : state) {
    bare_post(base + "/api/sso/ticket", ca, R"({"panel":"ezmo-desktop"})",
              "Authorization: Bearer access-token-0123456789");
    bare_post(base + "/api/sso/client-session", ca, R"({"ticket":"0123456789abcdef0123"})",
              nullptr);
  }
}
BENCHMARK(BM_MintBareCurl)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vesko::signin

BENCHMARK_MAIN();
