#pragma once
// Sign-out everywhere: revoke the shared session, remove the record and move the
// sign-out stamp forward so that every other application signs out too.
#include <expected>

#include "shared-signin/signin_context.h"
#include "shared-signin/signin_failure.h"

namespace vesko::signin {

// True when a shared record existed (and was revoked and removed). Fails with busy
// (lock not taken) or no_vault (store unreadable or entry not deleted; then no
// stamp is written).
std::expected<bool, SigninFailure> logout_everywhere(const SigninContext& ctx);

}  // namespace vesko::signin
