// Against the loopback HTTPS stand-in (signin_server.py) with a test CA; TLS is
// verified in every test.
#include "shared-signin/net.h"

#include <gtest/gtest.h>

#include <span>

#include "tests/shared-signin/test_support.h"

namespace vesko::signin {
namespace {

using namespace std::chrono_literals;
using test::Clock;
using test::reply;
using test::Route;
using test::seconds_since;
using test::TestServer;

const std::string kTicket = "T1cket-0123456789";  // 17 bytes

std::string failure_name(HttpFailure f) {
  switch (f) {
    case HttpFailure::refused:
      return "refused";
    case HttpFailure::unavailable:
      return "unavailable";
    case HttpFailure::bad_reply:
      return "bad_reply";
  }
  return "?";
}

template <typename T>
std::string outcome(const std::expected<T, HttpFailure>& r) {
  return r ? "ok" : failure_name(r.error());
}

TEST(SigninHttp, ShippedClient) {
  const SigninHttpClient c = signin_http_client();
  EXPECT_EQ(c.base, "https://" VESKO_APP_HOST_LITERAL);
  EXPECT_EQ(c.base, SIGNIN_BASE);
  EXPECT_FALSE(c.ca_file) << "the system's trust store";
  EXPECT_EQ(c.timeouts.connect, 4s);
  EXPECT_EQ(c.timeouts.total, 8s);
}

// The shipped client keeps its connection between calls (one TLS handshake for the hand-off's
// two calls); a client without one connects afresh each time.
TEST(SigninHttp, ClientWithAConnectionReusesIt) {
  Route ticket = reply(200, R"({"ticket":"0123456789abcdef"})");
  ticket.keep_alive = true;
  TestServer server({{"/api/sso/ticket", ticket}});
  // (name, whether the client keeps a connection, and so whether both calls share one)
  const struct {
    const char* name;
    bool kept;
  } rows[] = {{"kept connection", true}, {"a fresh connection per call", false}};
  std::size_t seen = 0;
  for (const auto& row : rows) {
    SigninHttpClient client = server.client();
    if (row.kept) client.connection = new_http_connection();
    EXPECT_EQ(outcome(mint_ticket(client, "tok")), "ok") << row.name;
    EXPECT_EQ(outcome(mint_ticket(client, "tok")), "ok") << row.name;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), seen + 2) << row.name;
    EXPECT_EQ(requests[seen]["peer"] == requests[seen + 1]["peer"], row.kept) << row.name;
    seen = requests.size();
  }
  EXPECT_TRUE(signin_http_client().connection) << "the shipped client keeps one";
}

// Each row has its own path prefix on one server; the client's base carries it.
struct StatusRow {
  const char* name;
  Route route;
  std::string expected;
};

std::string row_prefix(std::size_t i) {
  return "/" + std::to_string(i);
}

// One server for a whole table: row i answers `path` under its prefix.
TestServer serve_rows(std::span<const StatusRow> rows, const std::string& path) {
  std::map<std::string, Route> routes;
  for (std::size_t i = 0; i < rows.size(); ++i) routes[row_prefix(i) + path] = rows[i].route;
  return TestServer(routes);
}

// A client of that server that asks row i.
SigninHttpClient row_client(const TestServer& server, std::size_t i) {
  SigninHttpClient client = server.client();
  client.base += row_prefix(i);
  return client;
}

TEST(SigninHttp, TicketStatusMapping) {
  const StatusRow rows[] = {
      {"16-byte ticket", reply(200, R"({"ticket":"0123456789abcdef"})"), "ok"},
      {"201 counts as success", reply(201, R"({"ticket":"0123456789abcdef","x":1})"), "ok"},
      {"15-byte ticket", reply(200, R"({"ticket":"0123456789abcde"})"), "bad_reply"},
      {"numeric ticket", reply(200, R"({"ticket":1234567890123456789})"), "bad_reply"},
      {"reply is an array", reply(200, R"([{"ticket":"0123456789abcdef"}])"), "bad_reply"},
      {"not JSON", reply(200, "<html>hello</html>"), "bad_reply"},
      {"204 empty", reply(204, ""), "bad_reply"},
      {"401", reply(401, R"({"error":"expired"})"), "refused"},
      {"403 with a JSON body", reply(403, R"({"ticket":"0123456789abcdef"})"), "refused"},
      {"404", reply(404, "{}"), "unavailable"},
      {"500", reply(500, R"({"ticket":"0123456789abcdef"})"), "unavailable"},
      {"redirect elsewhere", reply(302).header("Location", "https://evil.test/api/sso/ticket"),
       "unavailable"},
      {"redirect on the same host", reply(307).header("Location", "/api/sso/ticket2"),
       "unavailable"},
      {"cut off mid-reply", reply(200, R"({"ticket":"0123456789abcdef"})").cut_off(), "bad_reply"},
      {"body over 1 MiB", reply(200).big_body(kMaxReplyBytes + 1), "bad_reply"},
  };
  TestServer server = serve_rows(rows, "/api/sso/ticket");
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    auto ticket = mint_ticket(row_client(server, i), "access-token");
    EXPECT_EQ(outcome(ticket), rows[i].expected) << rows[i].name;
  }
  // Every row was asked exactly once: no retry, no redirect followed.
  auto requests = server.requests();
  EXPECT_EQ(requests.size(), std::size(rows));
  for (const auto& r : requests) {
    EXPECT_EQ(r["path"].get<std::string>().find("ticket2"), std::string::npos);
  }
}

TEST(SigninHttp, MintSendsTheTicketRequest) {
  TestServer server({{"/api/sso/ticket", reply(200, R"({"ticket":"0123456789abcdef"})")}});
  auto ticket = mint_ticket(server.client(), "acc.ess-Token");
  ASSERT_TRUE(ticket) << failure_name(ticket.error());
  EXPECT_EQ(*ticket, "0123456789abcdef");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r["method"], "POST");
  EXPECT_EQ(r["headers"]["authorization"], "Bearer acc.ess-Token");
  EXPECT_EQ(r["headers"]["content-type"], "application/json");
  EXPECT_EQ(r["headers"]["user-agent"], "VeskoDesktop-Signin/0.1.0");
  EXPECT_EQ(r["body"], R"({"panel":"ezmo-desktop"})");
}

TEST(SigninHttp, ClientSessionReplies) {
  const StatusRow rows[] = {
      {"full reply",
       reply(200, R"({"user":{"id":"u1","name":"x"},"token":"acc","refreshToken":"ref"})"), "ok"},
      {"empty tokens pass here", reply(200, R"({"user":{"id":"u1"},"token":"","refreshToken":""})"),
       "ok"},
      {"tokens only inside user",
       reply(200, R"({"user":{"id":"u1","token":"acc","refreshToken":"ref"}})"), "bad_reply"},
      {"empty user id", reply(200, R"({"user":{"id":""},"token":"a","refreshToken":"r"})"),
       "bad_reply"},
      {"numeric user id", reply(200, R"({"user":{"id":7},"token":"a","refreshToken":"r"})"),
       "bad_reply"},
      {"user not an object", reply(200, R"({"user":"u1","token":"a","refreshToken":"r"})"),
       "bad_reply"},
      {"numeric token", reply(200, R"({"user":{"id":"u1"},"token":5,"refreshToken":"r"})"),
       "bad_reply"},
      {"no refresh token", reply(200, R"({"user":{"id":"u1"},"token":"a"})"), "bad_reply"},
      {"403", reply(403, "{}"), "refused"},
      {"500", reply(500, "{}"), "unavailable"},
  };
  TestServer server = serve_rows(rows, "/api/sso/client-session");
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    auto session = request_client_session(row_client(server, i), kTicket);
    EXPECT_EQ(outcome(session), rows[i].expected) << rows[i].name;
    if (i == 0 && session) {
      EXPECT_EQ(session->user_id, "u1");
      EXPECT_EQ(session->token, "acc");
      EXPECT_EQ(session->refresh_token, "ref");
    }
  }
  auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0]["body"], R"({"ticket":"T1cket-0123456789"})");
  EXPECT_FALSE(requests[0]["headers"].contains("authorization"));
}

TEST(SigninHttp, HeaderUnsafeTokenOrTicketSendsNothing) {
  TestServer server({{"/api/sso/ticket", reply(200, R"({"ticket":"0123456789abcdef"})")},
                     {"/api/sso/client-session",
                      reply(200, R"({"user":{"id":"u1"},"token":"a","refreshToken":"r"})")}});
  for (const std::string& token : std::vector<std::string>{
           "tok\r\nX-Injected: 1", "tok\nx", std::string("to\0k", 4), std::string("tok\x7f")}) {
    EXPECT_EQ(outcome(mint_ticket(server.client(), token)), "unavailable");
    EXPECT_EQ(outcome(request_client_session(server.client(), token)), "unavailable");
  }
  EXPECT_EQ(outcome(request_client_session(server.client(), "\xff\xfe-0123456789abcdef")),
            "unavailable")
      << "a ticket that is not UTF-8 cannot be written as JSON";
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(mint_ticket(server.client(), "tab\tis allowed"));
}

TEST(SigninHttp, UntrustedServersAreRefused) {
  const Route ok = reply(200, R"({"ticket":"0123456789abcdef"})");
  {
    TestServer wrong_host({{"/api/sso/ticket", ok}}, test::ServerCert::wrong_host);
    EXPECT_EQ(outcome(mint_ticket(wrong_host.client(), "tok")), "unavailable");
    EXPECT_TRUE(wrong_host.requests().empty()) << "the token never left";
  }
  {
    TestServer server({{"/api/sso/ticket", ok}});
    SigninHttpClient client = server.client();
    client.ca_file = test::test_certs().other_ca.string();
    EXPECT_EQ(outcome(mint_ticket(client, "tok")), "unavailable") << "unknown CA";
    client.ca_file.reset();
    EXPECT_EQ(outcome(mint_ticket(client, "tok")), "unavailable") << "system store only";
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(outcome(mint_ticket(server.client(), "tok")), "ok") << "the test CA is trusted";
  }
  {
    // A plain-HTTP server that would hand out a ticket: the token never goes there.
    TestServer plain({{"/api/sso/ticket", ok}}, test::ServerCert::plain_http);
    ASSERT_EQ(plain.base().rfind("http://", 0), 0u);
    EXPECT_EQ(outcome(mint_ticket(plain.client(), "tok")), "unavailable")
        << "plain HTTP is never used";
    EXPECT_TRUE(plain.requests().empty()) << "nothing was sent in the clear";
  }
  SigninHttpClient closed;
  closed.base = "https://127.0.0.1:1";
  EXPECT_EQ(outcome(mint_ticket(closed, "tok")), "unavailable") << "nothing listening";
}

TEST(SigninHttp, Timeouts) {
  // Delays well past the total time-out, and a total long enough for a slow TLS set-up,
  // so the body case cannot end before its reply has begun.
  TestServer server({{"/slow-head/api/sso/ticket", reply(200, "{}").delayed(5)},
                     {"/slow-body/api/sso/ticket",
                      reply(200, R"({"ticket":"0123456789abcdef"})").body_delayed(5)}});
  const HttpTimeouts quick{2000ms, 2000ms};
  SigninHttpClient client = server.client(quick);
  client.base = server.base() + "/slow-head";
  auto start = Clock::now();
  EXPECT_EQ(outcome(mint_ticket(client, "tok")), "unavailable") << "no answer in time";
  EXPECT_LT(seconds_since(start), 4.0);

  client.base = server.base() + "/slow-body";
  start = Clock::now();
  EXPECT_EQ(outcome(mint_ticket(client, "tok")), "bad_reply") << "body not read in time";
  EXPECT_LT(seconds_since(start), 4.0);
}

TEST(SigninHttp, ShippedTotalTimeoutIsEightSeconds) {
  TestServer server({{"/api/sso/ticket", reply(200, "{}").delayed(10)}});
  const auto start = Clock::now();
  EXPECT_EQ(outcome(mint_ticket(server.client(), "tok")), "unavailable");
  const double waited = seconds_since(start);
  EXPECT_GE(waited, 7.9);
  EXPECT_LT(waited, 9.0);
}

TEST(SigninHttp, ReadReplyJson) {
  EXPECT_EQ(outcome(read_reply_json({200, "[1,2]", true})), "ok") << "any JSON value";
  EXPECT_EQ(outcome(read_reply_json({200, "1 2", true})), "bad_reply") << "one value only";
  EXPECT_EQ(outcome(read_reply_json({200, "{}", false})), "bad_reply") << "cut off";
  EXPECT_EQ(outcome(read_reply_json({299, "{}", true})), "ok");
  EXPECT_EQ(outcome(read_reply_json({300, "{}", true})), "unavailable");
  EXPECT_EQ(outcome(read_reply_json({199, "{}", true})), "unavailable");
  EXPECT_EQ(outcome(read_reply_json({401, "", false})), "refused");
}

}  // namespace
}  // namespace vesko::signin
