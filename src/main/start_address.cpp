#include "src/main/start_address.h"

#include <utility>

#include "common/unicode_text.h"
#include "url/url.h"

namespace vesko::shell {

bool is_https_on_panel_host(const whatwg::Url& url) {
  // PANEL_START_URL is fixed, so its host is worked out once.
  static const std::optional<std::string> panel_host = [] {
    auto panel = whatwg::parse_url(PANEL_START_URL);
    return panel ? panel->host : std::nullopt;
  }();
  return url.scheme == "https" && url.host && panel_host && *url.host == *panel_host;
}

std::string choose_start_url(const std::vector<std::string>& argv) {
  if (argv.size() < 2) return PANEL_START_URL;
  const std::string& arg = argv[1];
  // Arguments are read as text; bytes that are not UTF-8 are no address of ours.
  if (!valid_utf8(arg)) return PANEL_START_URL;
  auto candidate = whatwg::parse_url(arg);
  return candidate && is_https_on_panel_host(*candidate) ? arg : std::string(PANEL_START_URL);
}

std::expected<std::optional<whatwg::Url>, std::string> external_first_address(
    std::string_view addr) {
  auto url = whatwg::parse_url(addr);
  if (url && (url->scheme == "https" || url->scheme == "http")) return std::move(*url);
  if (addr.starts_with("http")) return std::unexpected(std::string(kInvalidStartAddress));
  return std::nullopt;
}

}  // namespace vesko::shell
