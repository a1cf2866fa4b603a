#pragma once
// The start-up hand-off: the shared record becomes a signed-in first page. It refreshes the
// session (rotating the refresh token), stores the new record, mints a one-time ticket and
// answers the session hand-off address; on any failure the window opens at the start address.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "shared-signin/net.h"
#include "shared-signin/signin_context.h"

namespace vesko::signin {

// Why a hand-off did not happen; logged as its word.
enum class HandoffOutcome : std::uint8_t {
  no_record = 0,  // no valid shared record
  refused = 1,    // 401/403 to the refresh or the ticket; the record has been deleted
  offline = 2,    // not answered, another non-2xx status, or an unusable answer
  busy = 3,       // the device lock was not obtained
  no_vault = 4,   // the credential store failed, or the refreshed record could not be made
};

// "no-record", "refused", "offline", "busy", "no-vault".
std::string_view handoff_outcome_word(HandoffOutcome outcome);

struct RefreshedSession {
  std::string token;          // the new access token
  std::string refresh_token;  // the new refresh token; the old one is spent
};

// POST /api/auth/refresh {"refreshToken": …}; both "token" and "refreshToken" must be strings.
std::expected<RefreshedSession, HttpFailure> refresh_session(const SigninHttpClient& client,
                                                             std::string_view refresh_token);

// The locked part of the hand-off: lock, load, refresh, store, ticket, address. The lock is
// released before this returns, on every path.
std::expected<std::string, HandoffOutcome> shared_session_handoff(const SigninContext& ctx,
                                                                  std::string_view start_url);

// The whole hand-off as the setup step runs it on the main thread: the sharing switch, the
// context, LAST_SEEN_SIGNOUT taken from disk before the lock, and one log line. Answers the
// window's first address: the hand-off address, or `start_url`. Blocks for up to the 3 s lock
// wait and the two calls' time-outs; it never waits for a keyring prompt.
std::string startup_handoff(const std::string& start_url);

}  // namespace vesko::signin
