#include "src/main/gate.h"

#include "src/main/own_page.h"

namespace vesko::shell {

bool is_own_page(wv::Application& app, std::string_view label) {
  auto current = app.window(std::string(label)).current_url();
  if (!current) return false;
  return is_own_page_at(label, *current);
}

wv::CommandResult gate_show(wv::Application& app, const wv::Invoke& call) {
  auto window = wv::ArgReader(call).window();
  if (!window) return std::unexpected(window.error());
  if (!is_own_page(app, *window)) return std::unexpected(kGateRefused);
  if (auto shown = app.window(*window).show(); !shown) return std::unexpected(shown.error());
  return nullptr;
}

wv::CommandResult app_ready(wv::Application& app, const wv::Invoke& call) {
  auto window = wv::ArgReader(call).window();
  if (!window) return std::unexpected(window.error());
  if (!is_own_page(app, *window)) return std::unexpected(kReadyRefused);
  return nullptr;
}

}  // namespace vesko::shell
