// The start address rule on any first argument: the argument replaces the built-in address only
// when the URL parser reads it as https on the panel's host, and then as its own text; and the
// window's first address from it is that same URL, or refused with the start-address text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/unicode_text.h"
#include "src/main/start_address.h"
#include "tests/fuzz/fuzz_check.h"
#include "url/url.h"

using vesko::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesko::shell;
  const std::string arg(reinterpret_cast<const char*>(data), size);
  const std::string chosen = choose_start_url({"vesko_shipping", arg, "--more"});
  auto parsed = whatwg::parse_url(arg);
  const bool own = vesko::valid_utf8(arg) && parsed && parsed->scheme == "https" && parsed->host &&
                   *parsed->host == *whatwg::parse_url(PANEL_START_URL)->host;
  if (chosen != PANEL_START_URL || arg == PANEL_START_URL) {
    check(chosen == arg, "neither the built-in address nor the argument", chosen);
    check(own, "an argument off the panel's https host replaced the start address", arg);
  } else {
    check(!own || arg == PANEL_START_URL, "an https address on the panel's host was passed over",
          arg);
  }
  auto first = external_first_address(chosen);
  check(first.has_value() && first->has_value(), "the chosen address opens no web page", chosen);
  check((*first)->href() == whatwg::parse_url(chosen)->href(), "the window opens elsewhere",
        chosen);

  // Any text as the window's first address: a web page only when it parses as http(s).
  auto any = external_first_address(arg);
  if (!any) {
    check(any.error() == kInvalidStartAddress && arg.starts_with("http"),
          "a refusal other than the start-address text", arg);
  } else if (any->has_value()) {
    check(parsed && ((*any)->scheme == "https" || (*any)->scheme == "http"),
          "a first address that is not http(s)", arg);
  }
  return 0;
}
