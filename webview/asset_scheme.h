#pragma once
// The layer's local asset scheme: pages served from the application's embedded table,
// "app://localhost/<path>".
#include <functional>
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace wv {

inline constexpr std::string_view kAssetScheme = "app";
inline constexpr std::string_view kAssetOrigin = "app://localhost";

// Looks up an embedded asset by its exact path ("/index.html"); none when absent.
using AssetLookup = std::function<std::optional<std::string>(std::string_view path)>;

// Serves `lookup` under the asset scheme of `context`, registered as secure and local. The
// lookup must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AssetLookup* lookup);

}  // namespace wv
