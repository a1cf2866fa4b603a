#pragma once
// What an application hands the layer at start: identity, page API names, local assets, icon,
// permissions.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webview/acl.h"
#include "webview/asset_scheme.h"

namespace wv {

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row by row from the top left
};

// The names the page API takes inside a page. Each application chooses its own, so its pages
// see its names and the layer names no product. Each must be a JavaScript identifier.
struct PageApiNames {
  std::string handler;    // the script message channel: window.webkit.messageHandlers.<handler>
  std::string api;        // the global {invoke, listen}
  std::string internals;  // the global {invoke, deliver}
};

struct AppConfig {
  std::string product_name;
  std::string identifier;  // names the per-user data folders (cookies, storage)
  PageApiNames page_api;
  // Looks up an embedded asset by its exact path ("/index.html"); none when absent.
  AssetLookup asset_lookup;
  WindowIcon icon;
  PermissionTable permissions;
};

}  // namespace wv
