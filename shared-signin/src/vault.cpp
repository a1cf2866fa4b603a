#include "shared-signin/vault.h"

#include <algorithm>
#include <cstring>

namespace vesko::signin {
namespace {

constexpr char kAttrService[] = "service";
constexpr char kAttrUser[] = "username";
constexpr char kAttrTarget[] = "target";
constexpr char kDefaultTarget[] = "default";
constexpr char kItemLabel[] = "Vesko shared sign-in";
constexpr char kLockedText[] = "the credential store is locked";
// Write and delete touch every matching item, so one of them locked stops both, even
// when another one could be read.
constexpr char kItemLockedText[] =
    "the credential store is locked: an item of the shared sign-in is in a locked collection";

struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

GHashTablePtr attributes(const std::string& service, const std::string& account, bool with_target) {
  GHashTablePtr attrs(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attrs.get(), const_cast<char*>(kAttrService),
                      const_cast<char*>(service.c_str()));
  g_hash_table_insert(attrs.get(), const_cast<char*>(kAttrUser),
                      const_cast<char*>(account.c_str()));
  if (with_target) {
    g_hash_table_insert(attrs.get(), const_cast<char*>(kAttrTarget),
                        const_cast<char*>(kDefaultTarget));
  }
  return attrs;
}

bool any_locked(const std::vector<GObjectPtr<SecretItem>>& items) {
  return std::any_of(items.begin(), items.end(),
                     [](const auto& item) { return secret_item_get_locked(item.get()); });
}

std::string error_text(const GErrorOut& err, const char* fallback) {
  return err ? std::string(err.message()) : std::string(fallback);
}

}  // namespace

VaultIds vault_ids() {
  return {kVaultService, kVaultAccount};
}

std::expected<VaultEntry, std::string> open_vault_entry(const SigninContext& ctx) {
  GErrorOut err;
  GObjectPtr<SecretService> service(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, err.out()));
  if (!service) return std::unexpected(error_text(err, "the Secret Service is not available"));
  VaultEntry entry;
  entry.service_ = std::move(service);
  entry.service_name_ = ctx.service;
  entry.account_ = ctx.account;
  return entry;
}

std::expected<std::vector<GObjectPtr<SecretItem>>, std::string> VaultEntry::matching_items(
    SecretSearchFlags flags, Unlock unlock) const {
  GHashTablePtr attrs = attributes(service_name_, account_, /*with_target=*/false);
  GErrorOut err;
  // No schema: items of any schema name (or none) that carry these attributes.
  if (unlock == Unlock::ask) flags = static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_UNLOCK);
  GList* found = secret_service_search_sync(
      service_.get(), nullptr, attrs.get(),
      static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL), nullptr, err.out());
  if (err) {
    g_list_free_full(found, g_object_unref);
    return std::unexpected(std::string(err.message()));
  }
  std::vector<GObjectPtr<SecretItem>> items;
  for (GList* l = found; l; l = l->next) {
    GObjectPtr<SecretItem> item(SECRET_ITEM(l->data));
    GHashTablePtr item_attrs(secret_item_get_attributes(item.get()));
    auto* target = static_cast<const char*>(g_hash_table_lookup(item_attrs.get(), kAttrTarget));
    if (target && std::strcmp(target, kDefaultTarget) != 0) continue;
    items.push_back(std::move(item));
  }
  g_list_free(found);  // the items now have owners
  return items;
}

std::expected<std::optional<std::string>, std::string> VaultEntry::read() const {
  return read_items(Unlock::ask);
}

std::expected<std::optional<std::string>, std::string> VaultEntry::read_without_unlock() const {
  return read_items(Unlock::no);
}

std::expected<std::optional<std::string>, std::string> VaultEntry::read_items(Unlock unlock) const {
  auto items = matching_items(SECRET_SEARCH_LOAD_SECRETS, unlock);
  if (!items) return std::unexpected(std::move(items).error());
  bool saw_locked = false;
  for (const auto& item : *items) {
    SecretValuePtr value(secret_item_get_locked(item.get()) ? nullptr
                                                            : secret_item_get_secret(item.get()));
    if (!value) {
      saw_locked = true;
      continue;
    }
    gsize len = 0;
    const gchar* data = secret_value_get(value.get(), &len);
    return std::optional<std::string>(std::string(data, len));
  }
  // A locked item is a store that cannot be used right now, not a missing record.
  if (saw_locked) return std::unexpected(std::string(kLockedText));
  return std::optional<std::string>();
}

std::expected<void, std::string> VaultEntry::write(std::string_view secret) const {
  auto items = matching_items(SECRET_SEARCH_NONE);
  if (!items) return std::unexpected(std::move(items).error());
  SecretValuePtr value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  if (any_locked(*items)) return std::unexpected(std::string(kItemLockedText));
  if (!items->empty()) {
    // Update in place: a second item would leave the other applications a choice.
    for (const auto& item : *items) {
      GErrorOut err;
      if (!secret_item_set_secret_sync(item.get(), value.get(), nullptr, err.out())) {
        return std::unexpected(error_text(err, "cannot update the credential"));
      }
    }
    return {};
  }
  GErrorOut err;
  GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, err.out()));
  if (!collection) return std::unexpected(error_text(err, "the store has no default collection"));
  if (secret_collection_get_locked(collection.get())) {
    GList one{collection.get(), nullptr, nullptr};
    if (secret_service_unlock_sync(service_.get(), &one, nullptr, nullptr, nullptr) < 1) {
      return std::unexpected(std::string(kLockedText));
    }
  }
  GHashTablePtr attrs = attributes(service_name_, account_, /*with_target=*/true);
  GObjectPtr<SecretItem> created(
      secret_item_create_sync(collection.get(), nullptr, attrs.get(), kItemLabel, value.get(),
                              SECRET_ITEM_CREATE_REPLACE, nullptr, err.out()));
  if (!created) return std::unexpected(error_text(err, "cannot store the credential"));
  return {};
}

std::expected<void, std::string> VaultEntry::remove() const {
  auto items = matching_items(SECRET_SEARCH_NONE);
  if (!items) return std::unexpected(std::move(items).error());
  // Checked before anything goes: a half-done delete would leave only the locked item.
  if (any_locked(*items)) return std::unexpected(std::string(kItemLockedText));
  for (const auto& item : *items) {
    GErrorOut err;
    if (!secret_item_delete_sync(item.get(), nullptr, err.out())) {
      return std::unexpected(error_text(err, "cannot delete the credential"));
    }
  }
  return {};
}

}  // namespace vesko::signin
