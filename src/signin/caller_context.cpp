#include "src/signin/caller_context.h"

#include "shared-signin/vault.h"

namespace vesko::signin {

SigninContext caller_context(const std::filesystem::path& dir) {
  SigninContext ctx;
  ctx.dir = dir;
  ctx.service = vault_ids().service;
  ctx.account = vault_ids().account;
  ctx.lock_timeout = kLockTimeout;
  ctx.client = signin_http_client();
  return ctx;
}

}  // namespace vesko::signin
