#include "shared-signin/net.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "common/fatal.h"

namespace vesko::signin {
namespace {

struct CurlEasyCleanup {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlSlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistFree>;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      fatal("[vesko-signin] the HTTP client cannot be initialised");
    }
  });
}

bool is_2xx(long status) {
  return status >= 200 && status <= 299;
}

struct Receiver {
  CURL* curl = nullptr;
  std::string body;
  bool too_large = false;
  bool skipped = false;
};

// Reads the body of a 2xx reply only, and never more than kMaxReplyBytes of it.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<Receiver*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(r->curl, CURLINFO_RESPONSE_CODE, &status);
  if (!is_2xx(status)) {
    r->skipped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (r->body.size() + n > kMaxReplyBytes) {
    r->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  r->body.append(data, n);
  return n;
}

std::optional<std::string> json_string(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

constexpr char kSystemCertDir[] = "/etc/ssl/certs";

bool system_cert_dir_present() {
  static const bool present = [] {
    std::error_code ec;
    return std::filesystem::is_directory(kSystemCertDir, ec);
  }();
  return present;
}

}  // namespace

struct HttpConnection {
  std::mutex mutex;  // guards handle, and the calls made through it
  CurlPtr handle;
};

std::shared_ptr<HttpConnection> new_http_connection() {
  return std::make_shared<HttpConnection>();
}

bool header_value_unsafe(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

SigninHttpClient signin_http_client() {
  init_curl_once();
  SigninHttpClient client;
  client.connection = new_http_connection();
  return client;
}

std::expected<HttpResponse, HttpFailure> post_json(const SigninHttpClient& client,
                                                   std::string_view path,
                                                   const nlohmann::ordered_json& body,
                                                   std::optional<std::string_view> bearer) {
  // Refused before anything is sent: a CR or LF would let a token add header lines.
  if (bearer && header_value_unsafe(*bearer)) return std::unexpected(HttpFailure::unavailable);
  init_curl_once();
  // A kept connection's handle is reset, not replaced: the reset keeps its live connection
  // and TLS session, and every option below is set afresh for this call.
  std::unique_lock<std::mutex> kept;
  CurlPtr fresh;
  CURL* c = nullptr;
  if (client.connection) {
    kept = std::unique_lock(client.connection->mutex);
    CurlPtr& handle = client.connection->handle;
    if (handle) {
      curl_easy_reset(handle.get());
    } else {
      handle.reset(curl_easy_init());
    }
    c = handle.get();
  } else {
    fresh.reset(curl_easy_init());
    c = fresh.get();
  }
  if (!c) return std::unexpected(HttpFailure::unavailable);

  const std::string url = client.base + std::string(path);
  std::string payload;
  try {
    payload = body.dump();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(HttpFailure::unavailable);  // text that is not UTF-8
  }
  CurlSlistPtr headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  std::string authorization;
  if (bearer) {
    authorization = "Authorization: Bearer ";
    authorization += *bearer;
    curl_slist* more = curl_slist_append(headers.get(), authorization.c_str());
    if (!more) return std::unexpected(HttpFailure::unavailable);
    headers.release();
    headers.reset(more);
  }
  Receiver receiver;
  receiver.curl = c;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Tokens travel only to the sign-in host: no redirects, HTTPS only, full checks.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (client.ca_file) {
    curl_easy_setopt(c, CURLOPT_CAINFO, client.ca_file->c_str());
  } else if (system_cert_dir_present()) {
    // The same system anchors, looked up by subject hash as a chain needs them: loading the
    // whole bundle file costs OpenSSL tens of milliseconds per connection, and the start-up
    // hand-off makes its first call while the window waits.
    curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(c, CURLOPT_CAPATH, kSystemCertDir);
  }
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kSigninUserAgent);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(client.timeouts.connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeouts.total.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &receiver);

  const CURLcode rc = curl_easy_perform(c);
  HttpResponse response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  if (response.status == 0) return std::unexpected(HttpFailure::unavailable);
  response.body_complete = rc == CURLE_OK && !receiver.too_large;
  if (response.body_complete) response.body = std::move(receiver.body);
  return response;
}

std::expected<nlohmann::json, HttpFailure> read_reply_json(HttpResponse&& response) {
  HttpResponse r = std::move(response);
  if (r.status == 401 || r.status == 403) return std::unexpected(HttpFailure::refused);
  if (!is_2xx(r.status)) return std::unexpected(HttpFailure::unavailable);
  if (!r.body_complete) return std::unexpected(HttpFailure::bad_reply);
  nlohmann::json j = nlohmann::json::parse(r.body, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::unexpected(HttpFailure::bad_reply);
  return j;
}

std::expected<std::string, HttpFailure> mint_ticket(const SigninHttpClient& client,
                                                    std::string_view access_token) {
  nlohmann::ordered_json body = {{"panel", "ezmo-desktop"}};
  auto response = post_json(client, "/api/sso/ticket", body, access_token);
  if (!response) return std::unexpected(response.error());
  auto reply = read_reply_json(std::move(*response));
  if (!reply) return std::unexpected(reply.error());
  auto ticket = json_string(*reply, "ticket");
  if (!ticket || ticket->size() < 16) return std::unexpected(HttpFailure::bad_reply);
  return *ticket;
}

std::expected<ClientSession, HttpFailure> request_client_session(const SigninHttpClient& client,
                                                                 std::string_view ticket) {
  // The ticket also ends up in an address and other applications' headers: refuse
  // one that could not stand in a header value before anything is sent.
  if (header_value_unsafe(ticket)) return std::unexpected(HttpFailure::unavailable);
  nlohmann::ordered_json body = {{"ticket", ticket}};
  auto response = post_json(client, "/api/sso/client-session", body);
  if (!response) return std::unexpected(response.error());
  auto reply = read_reply_json(std::move(*response));
  if (!reply) return std::unexpected(reply.error());
  if (!reply->is_object()) return std::unexpected(HttpFailure::bad_reply);
  auto user = reply->find("user");
  if (user == reply->end()) return std::unexpected(HttpFailure::bad_reply);
  auto id = json_string(*user, "id");
  auto token = json_string(*reply, "token");
  auto refresh = json_string(*reply, "refreshToken");
  if (!id || id->empty() || !token || !refresh) return std::unexpected(HttpFailure::bad_reply);
  return ClientSession{std::move(*id), std::move(*token), std::move(*refresh)};
}

}  // namespace vesko::signin
