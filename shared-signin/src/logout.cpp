#include "shared-signin/logout.h"

#include "shared-signin/clock.h"
#include "shared-signin/device_lock.h"
#include "shared-signin/shared_record.h"
#include "shared-signin/signout_stamp.h"

namespace vesko::signin {

std::expected<bool, SigninFailure> logout_everywhere(const SigninContext& ctx) {
  auto lock = acquire_device_lock(ctx.dir, ctx.lock_timeout);
  if (!lock) return std::unexpected(SigninFailure::busy);

  // The lock's owner releases it on every way out.
  auto record = load_shared_record(ctx);
  if (!record) return std::unexpected(SigninFailure::no_vault);
  const bool existed = record->has_value();
  if (existed) {
    // The answer does not matter: the record goes whatever the server says.
    nlohmann::ordered_json body = {{"refreshToken", (*record)->refresh_token},
                                   {"everywhere", true}};
    (void)post_json(ctx.client, "/api/auth/logout", body);
  }
  if (!delete_shared_record(ctx)) return std::unexpected(SigninFailure::no_vault);
  // Written last, after the record is gone: whoever sees the new stamp and reads
  // the store finds no record. A failure here leaves the sign-out done. The directory is
  // the one the lock holds.
  const int dir_fd = lock->dir_fd();
  (void)write_signed_out_at(dir_fd, next_signed_out_at(read_signed_out_at(dir_fd), now_ms()));
  return existed;
}

}  // namespace vesko::signin
