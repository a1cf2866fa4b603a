#pragma once
// The shared entry in the Secret Service. The maker's other applications find it by
// the attributes service and username alone (no schema name), create it in the
// default collection with target = "default", and skip items of another target:
// this side does the same so that each finds the other's record.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <libsecret/secret.h>

#include "common/glib_ptr.h"
#include "shared-signin/signin_context.h"

namespace vesko::signin {

struct VaultIds {
  std::string service;
  std::string account;
};

// "ir.vesko.desktop.signin" and "shared".
VaultIds vault_ids();

class VaultEntry {
 public:
  // The secret, or none when no matching item exists. A locked or unreachable store
  // is an error, never none.
  std::expected<std::optional<std::string>, std::string> read() const;
  // The same without asking the store to unlock anything, so no prompt can appear and the
  // call never waits for a user: a locked item is the locked error at once.
  std::expected<std::optional<std::string>, std::string> read_without_unlock() const;
  // Replaces the secret of every matching item, or creates one in the default
  // collection when there is none.
  std::expected<void, std::string> write(std::string_view secret) const;
  // Deletes every matching item; none at all is success.
  std::expected<void, std::string> remove() const;

 private:
  friend std::expected<VaultEntry, std::string> open_vault_entry(const SigninContext& ctx);
  enum class Unlock : bool { no, ask };
  std::expected<std::vector<GObjectPtr<SecretItem>>, std::string> matching_items(
      SecretSearchFlags flags, Unlock unlock = Unlock::ask) const;
  std::expected<std::optional<std::string>, std::string> read_items(Unlock unlock) const;

  GObjectPtr<SecretService> service_;
  std::string service_name_;
  std::string account_;
};

// Connects to the Secret Service for (ctx.service, ctx.account).
std::expected<VaultEntry, std::string> open_vault_entry(const SigninContext& ctx);

}  // namespace vesko::signin
