#include "config/embedded_config.h"

#include <string>
#include <utility>

#include "config/internal_fault.h"
#include "config/permission_table.h"
#include "config/window_icon.h"

namespace vesko::config {

EmbeddedConfig build_embedded_config(AssetTable assets) {
  EmbeddedConfig config;
  auto version = parse_semver(kVersionText);
  if (!version) internal_fault("version \"" + std::string(kVersionText) + "\": " + version.error());
  config.package.version = std::move(*version);
  config.assets = std::move(assets);
  config.icon = window_icon();
  config.permissions = build_permission_table();
  return config;
}

wv::AppConfig to_app_config(EmbeddedConfig config) {
  wv::AppConfig app;
  app.product_name = std::string(config.identity.product_name);
  app.identifier = std::string(config.identity.identifier);
  app.page_api = {std::string(kPageApiHandler), std::string(kPageApiGlobal),
                  std::string(kPageApiInternals)};
  app.asset_lookup = [assets = std::move(config.assets)](std::string_view path) {
    return assets.lookup(path);
  };
  app.icon = std::move(config.icon);
  app.permissions = std::move(config.permissions);
  return app;
}

}  // namespace vesko::config
