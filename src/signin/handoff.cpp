#include "src/signin/handoff.h"

#include "shared-signin/device_lock.h"
#include "shared-signin/shared_record.h"
#include "shared-signin/signin_dir.h"
#include "shared-signin/signout_stamp.h"
#include "shared-signin/url.h"
#include "src/signin/caller_context.h"
#include "src/signin/last_seen_signout.h"
#include "src/signin/sharing_switch.h"
#include "src/signin/signin_log.h"

namespace vesko::signin {
namespace {

constexpr char kRefreshPath[] = "/api/auth/refresh";

HandoffOutcome outcome_of(HttpFailure failure) {
  return failure == HttpFailure::refused ? HandoffOutcome::refused : HandoffOutcome::offline;
}

std::optional<std::string> string_member(const nlohmann::json& reply, const char* key) {
  if (!reply.is_object()) return std::nullopt;
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string_view handoff_outcome_word(HandoffOutcome outcome) {
  switch (outcome) {
    case HandoffOutcome::no_record:
      return "no-record";
    case HandoffOutcome::refused:
      return "refused";
    case HandoffOutcome::offline:
      return "offline";
    case HandoffOutcome::busy:
      return "busy";
    case HandoffOutcome::no_vault:
      return "no-vault";
  }
  return "offline";
}

std::expected<RefreshedSession, HttpFailure> refresh_session(const SigninHttpClient& client,
                                                             std::string_view refresh_token) {
  nlohmann::ordered_json body = {{"refreshToken", refresh_token}};
  auto response = post_json(client, kRefreshPath, body);
  if (!response) return std::unexpected(response.error());
  auto reply = read_reply_json(std::move(*response));
  if (!reply) return std::unexpected(reply.error());
  auto token = string_member(*reply, "token");
  auto refresh = string_member(*reply, "refreshToken");
  if (!token || !refresh) return std::unexpected(HttpFailure::bad_reply);
  return RefreshedSession{std::move(*token), std::move(*refresh)};
}

std::expected<std::string, HandoffOutcome> shared_session_handoff(const SigninContext& ctx,
                                                                  std::string_view start_url) {
  auto lock = acquire_device_lock(ctx.dir, ctx.lock_timeout);
  if (!lock) return std::unexpected(HandoffOutcome::busy);
  // From here `lock` is released by its owner on every way out, before the caller logs.

  // The main thread waits here: a locked store must answer at once, never through a prompt.
  auto record = peek_shared_record(ctx);
  if (!record) return std::unexpected(HandoffOutcome::no_vault);
  if (!*record) return std::unexpected(HandoffOutcome::no_record);

  auto session = refresh_session(ctx.client, (*record)->refresh_token);
  if (!session) {
    if (session.error() == HttpFailure::refused) (void)delete_shared_record(ctx);
    return std::unexpected(outcome_of(session.error()));
  }
  // The refresh answer names no user: the stored record's user id carries over.
  auto refreshed = shared_record_new((*record)->user_id, session->refresh_token);
  if (!refreshed) return std::unexpected(HandoffOutcome::no_vault);
  if (!store_shared_record(ctx, shared_record_to_json(*refreshed))) {
    return std::unexpected(HandoffOutcome::no_vault);
  }

  auto ticket = mint_ticket(ctx.client, session->token);
  if (!ticket) {
    if (ticket.error() == HttpFailure::refused) (void)delete_shared_record(ctx);
    return std::unexpected(outcome_of(ticket.error()));
  }
  return session_url(*ticket, next_path(start_url), ctx.client.base);
}

std::string startup_handoff(const std::string& start_url) {
  if (!shared_signin_enabled()) {
    signin_log("start: off");
    return start_url;
  }
  SigninContext ctx = caller_context(signin_dir());
  // Before the lock: a sign-out made before this start is not one made elsewhere later.
  LAST_SEEN_SIGNOUT.exchange(read_signed_out_at(ctx.dir));

  auto address = shared_session_handoff(ctx, start_url);
  if (address) {
    signin_log("start: shared session \u2192 ticket hand-off");
    return *address;
  }
  std::string line = "start: own sign-in (";
  line += handoff_outcome_word(address.error());
  line += ')';
  signin_log(line);
  return start_url;
}

}  // namespace vesko::signin
