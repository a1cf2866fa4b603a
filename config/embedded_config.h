#pragma once
// The whole build-time configuration, assembled once at start-up and then only read.
#include "config/asset_table.h"
#include "config/identity.h"
#include "webview/acl.h"
#include "webview/app_config.h"

namespace vesko::config {

struct EmbeddedConfig {
  Identity identity;
  PackageInfo package;
  AssetTable assets;
  wv::WindowIcon icon;
  wv::PermissionTable permissions;
};

// Takes the asset table over unchanged. Content is fixed, so nothing here fails on it; a
// version text or pattern that does not parse is an internal fault.
EmbeddedConfig build_embedded_config(AssetTable assets);

// What the layer takes at start. The asset lookup owns its copy of the table.
wv::AppConfig to_app_config(EmbeddedConfig config);

}  // namespace vesko::config
