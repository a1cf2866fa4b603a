#pragma once
// The built-in start address and the rule by which the first command-line argument may replace it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/build_config.h"
#include "url/url.h"

namespace vesko::shell {

// The shell's own page, and the one host it trusts as its own.
inline constexpr char PANEL_START_URL[] =
    "https://" VESKO_APP_HOST_LITERAL "/app/shipping?standalone=1&sv=1.0.0.12";
static_assert(sizeof(PANEL_START_URL) - 1 == 8 + (sizeof(VESKO_APP_HOST_LITERAL) - 1) + 38,
              "PANEL_START_URL is https:// + host + the 38-byte panel path");

// True when `url` is https on PANEL_START_URL's host, both as the URL parser normalises them.
// Port, path, query, fragment and userinfo are not compared.
bool is_https_on_panel_host(const whatwg::Url& url);

// What start-up hands to the setup step.
struct SetupCapture {
  std::string title;
  std::string start_url;
};

// `argv` holds every argument, the program name first. Only argv[1] may replace PANEL_START_URL:
// it must be an https address (scheme and host as the URL parser normalises them) on
// PANEL_START_URL's host; it is then returned as its own, unchanged text. Anything else, an
// argument that is not valid UTF-8 included, silently gives PANEL_START_URL.
std::string choose_start_url(const std::vector<std::string>& argv);

// The failure text of an address that looks like a web address but is none.
inline constexpr char kInvalidStartAddress[] = "invalid start address";

// Where the window "main" opens, given the address chosen for it: an external address when `addr`
// parses as an http or https address (the parser also accepts " https://..." and "HTTPS://...",
// which a test of the raw first bytes would send to the local page); none for the embedded local
// page "index.html"; kInvalidStartAddress when `addr` begins with "http" and is no such address.
std::expected<std::optional<whatwg::Url>, std::string> external_first_address(
    std::string_view addr);

}  // namespace vesko::shell
