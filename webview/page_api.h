#pragma once
#include <string>
#include <string_view>

namespace wv {

// The script message channel that carries every call of the page API.
inline constexpr char kIpcHandlerName[] = "veskoIpc";

// The page-side API, injected into the top frame of every page before the window's own script:
// window.__VESKO_IPC__ {invoke, listen} and window.__VESKO_IPC_INTERNALS__ {invoke}, frozen and
// non-writable. Calls carry `key`, which only this script knows, so a sub-frame that reaches the
// message handler directly can't borrow the top page's rights.
std::string page_api_script(std::string_view key);

// The JavaScript that hands an event to the listeners of a page.
std::string event_delivery_script(std::string_view key, std::string_view event_json,
                                  std::string_view payload_json);

// A fresh random key, 32 hexadecimal digits.
std::string random_ipc_key();

}  // namespace wv
