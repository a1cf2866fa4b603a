#pragma once
// What an application hands the layer at start: identity, local assets, icon, permissions.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webview/acl.h"

namespace wv {

// The layer's local asset scheme: pages served from the embedded table, "app://localhost/<path>".
inline constexpr std::string_view kAssetScheme = "app";
inline constexpr std::string_view kAssetOrigin = "app://localhost";

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row by row from the top left
};

struct AppConfig {
  std::string product_name;
  std::string identifier;  // names the per-user data folders (cookies, storage)
  // Looks up an embedded asset by its exact path ("/index.html"); none when absent.
  std::function<std::optional<std::string>(std::string_view path)> asset_lookup;
  WindowIcon icon;
  PermissionTable permissions;
};

}  // namespace wv
