#pragma once
// The shared record: which user is signed in and the refresh token any of the
// maker's applications can get a fresh session from. Its compact JSON form
// {"v":1,"user_id":…,"refresh_token":…,"updated_at":…} is shared with them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shared-signin/signin_context.h"

namespace vesko::signin {

struct SharedRecord {
  std::uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  std::int64_t updated_at = 0;  // ms since the Unix epoch
};

// True when a byte lies outside A-Z a-z 0-9 + / = . _ ~ -.
bool token_has_bad_char(std::string_view bytes);

// v 1 and updated_at now_ms; none when the user id (1-64 of A-Z a-z 0-9 _ -) or the
// refresh token (16-4096 bytes, no bad character) breaks the record's rules.
std::optional<SharedRecord> shared_record_new(std::string_view user_id,
                                              std::string_view refresh_token);

std::string shared_record_to_json(const SharedRecord& record);

// Secret text → record; none for anything malformed or breaking the rules.
std::optional<SharedRecord> shared_record_from_json(std::string_view text);

// Store, delete and load: an error text only when the credential store cannot be
// used; a missing, garbled or invalid record loads as none.
std::expected<void, std::string> store_shared_record(const SigninContext& ctx,
                                                     std::string_view json);
std::expected<void, std::string> delete_shared_record(const SigninContext& ctx);
std::expected<std::optional<SharedRecord>, std::string> load_shared_record(
    const SigninContext& ctx);
// load_shared_record without asking the store to unlock: it never waits for a prompt, and a
// locked store is an error text. For callers that must not block on a user.
std::expected<std::optional<SharedRecord>, std::string> peek_shared_record(
    const SigninContext& ctx);

}  // namespace vesko::signin
