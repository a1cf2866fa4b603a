#pragma once
// The sign-in API client: blocking HTTPS POSTs with JSON bodies to the maker's web app.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/build_config.h"

namespace vesko::signin {

inline constexpr char SIGNIN_BASE[] = "https://" VESKO_APP_HOST_LITERAL;
inline constexpr char kSigninUserAgent[] = "VeskoDesktop-Signin/0.1.0";
// Replies of the sign-in API are a few hundred bytes; anything past this is not one.
inline constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

enum class HttpFailure : std::uint8_t {
  refused = 0,      // 401 or 403
  unavailable = 1,  // not sent or not answered, or any other status outside 2xx
  bad_reply = 2,    // a 2xx whose body is not JSON in time, or lacks a needed field
};

struct HttpTimeouts {
  std::chrono::milliseconds connect{4000};
  std::chrono::milliseconds total{8000};
};

// A connection kept open between the calls of one client, so that calls made one after the
// other (the start-up hand-off's refresh and ticket) share one TLS handshake and one load of
// the trust store. Calls through it are serialised by its own mutex.
struct HttpConnection;
std::shared_ptr<HttpConnection> new_http_connection();

// What every sign-in call is sent with. The certificate chain and host name are
// always verified; redirects are never followed.
struct SigninHttpClient {
  std::string base = SIGNIN_BASE;      // no trailing slash; a call's path follows directly
  std::optional<std::string> ca_file;  // none: the system's trust store
  HttpTimeouts timeouts;
  std::shared_ptr<HttpConnection> connection;  // none: a fresh connection for every call
};

// The shipped client: SIGNIN_BASE, the system store, 4 s connect and 8 s total, and a
// connection of its own that its calls reuse.
SigninHttpClient signin_http_client();

// A reply as received. The body is read only for a 2xx status.
struct HttpResponse {
  long status = 0;
  std::string body;
  bool body_complete = false;  // false: cut off, timed out or over kMaxReplyBytes
};

// POSTs `body` as JSON to base + path. `bearer` goes out as "Authorization: Bearer …".
// unavailable when nothing was answered, or when a bearer value could not stand in
// a header (then nothing is sent at all).
std::expected<HttpResponse, HttpFailure> post_json(const SigninHttpClient& client,
                                                   std::string_view path,
                                                   const nlohmann::ordered_json& body,
                                                   std::optional<std::string_view> bearer = {});

// 401/403 refused; other non-2xx unavailable; a 2xx body that is not one JSON value
// bad_reply.
std::expected<nlohmann::json, HttpFailure> read_reply_json(HttpResponse&& response);

// POST /api/sso/ticket with the page's access token: a ticket of at least 16 bytes.
std::expected<std::string, HttpFailure> mint_ticket(const SigninHttpClient& client,
                                                    std::string_view access_token);

struct ClientSession {
  std::string user_id;  // never empty
  std::string token;
  std::string refresh_token;
};

// POST /api/sso/client-session with a ticket.
std::expected<ClientSession, HttpFailure> request_client_session(const SigninHttpClient& client,
                                                                 std::string_view ticket);

// True when a byte may not stand in an HTTP header value (control bytes but tab).
bool header_value_unsafe(std::string_view bytes);

}  // namespace vesko::signin
