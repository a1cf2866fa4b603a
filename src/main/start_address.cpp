#include "src/main/start_address.h"

#include <glib.h>

#include <utility>

#include "webview/url.h"

namespace vesko::shell {

std::string choose_start_url(const std::vector<std::string>& argv) {
  if (argv.size() < 2) return PANEL_START_URL;
  const std::string& arg = argv[1];
  // Arguments are read as text; bytes that are not UTF-8 are no address of ours.
  if (!g_utf8_validate_len(arg.data(), arg.size(), nullptr)) return PANEL_START_URL;

  auto candidate = wv::parse_url(arg);
  auto panel = wv::parse_url(PANEL_START_URL);
  if (!candidate || !panel) return PANEL_START_URL;
  if (candidate->scheme != "https") return PANEL_START_URL;
  if (!candidate->host || !panel->host || *candidate->host != *panel->host) return PANEL_START_URL;
  return arg;
}

std::expected<std::optional<wv::Url>, std::string> external_first_address(std::string_view addr) {
  auto url = wv::parse_url(addr);
  if (url && (url->scheme == "https" || url->scheme == "http")) return std::move(*url);
  if (addr.starts_with("http")) return std::unexpected(std::string(kInvalidStartAddress));
  return std::nullopt;
}

}  // namespace vesko::shell
