#pragma once
// How a sign-in operation failed, and the word the page and the command line see.
#include <cstdint>
#include <string_view>

#include "shared-signin/net.h"

namespace vesko::signin {

enum class SigninFailure : std::uint8_t {
  busy,         // the device lock was not taken within its wait
  refused,      // an HTTP call was answered 401 or 403
  no_vault,     // the credential store failed, or the session breaks the record's rules
  unavailable,  // an HTTP call was not answered, or answered another non-2xx status
  bad_reply,    // an HTTP call's 2xx answer was not usable
  bad_token,    // mint: the access token is empty after trimming
  bad_ticket,   // share: the ticket is empty after trimming
  worker,       // the background task ended abnormally
};

// "busy", "refused", "no-vault", "unavailable", "bad-reply", "bad-token",
// "bad-ticket", "worker".
std::string_view signin_failure_word(SigninFailure failure);

SigninFailure signin_failure_from(HttpFailure failure);

}  // namespace vesko::signin
