#pragma once
// The real Secret Service seen through secret-tool and gdbus, as another
// application of the maker would see it.
#include <string>
#include <vector>

namespace vesko::signin::test {

// The collection that gnome-keyring keeps in memory only; it does not lock.
inline constexpr char kSessionCollection[] = "/org/freedesktop/secrets/collection/session";

// secret-tool store with service and username of the shared entry plus `extra`
// attribute pairs, into the default collection or the one given.
void secret_tool_store(const std::string& secret, const std::vector<std::string>& extra,
                       const std::string& collection = {});

// The secrets of every item with the shared entry's service and username (and the
// `extra` attribute pairs), in any order.
std::vector<std::string> secrets_stored(const std::vector<std::string>& extra);

// Locks the default collection through the Secret Service's own Lock call.
void lock_default_collection();

}  // namespace vesko::signin::test
