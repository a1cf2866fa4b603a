#pragma once
// The page-side API script and the texts the layer evaluates in pages.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "webview/app_config.h"
#include "webview/ipc.h"

namespace wv {

// The page-side API, injected into the top frame of every page before the window's own script:
// window.<api> {invoke, listen} and window.<internals> {invoke, deliver}, frozen and
// non-writable, over the script message channel <handler>. Calls carry `key`, which only this
// script knows, so a sub-frame that reaches the message handler directly can't borrow the top
// page's rights.
std::string page_api_script(const PageApiNames& names, std::string_view key,
                            std::string_view upload_key);

// The JavaScript that hands an event to the listeners of a page.
std::string event_delivery_script(const PageApiNames& names, std::string_view key,
                                  std::string_view event_json, std::string_view payload_json);

// Why `names` can't be used in a page (a name that is no JavaScript identifier), or none.
std::optional<std::string> invalid_page_api_names(const PageApiNames& names);

// JSON text for a page. A string that is not valid UTF-8 gets U+FFFD in place of its bad bytes
// instead of making the serialiser throw.
std::string page_json(const Json& value);

// Where the page API sends large argument texts ahead of their calls:
// "<kUploadUrl>?key=<upload key>&size=<bytes>", the text as the body.
inline constexpr std::string_view kUploadScheme = "ipc";
inline constexpr std::string_view kUploadUrl = "ipc://localhost/upload";
// Argument texts from this length on go to the upload address (none shorter is worth the trip).
inline constexpr std::size_t kUploadThreshold = 65536;
// The largest upload buffer a page keeps for its next upload.
inline constexpr std::size_t kUploadKeep = std::size_t{16} << 20;

// Compares keys in constant time, so the key can't leak through timing.
bool same_ipc_key(std::string_view a, std::string_view b);

// A fresh random key, 32 hexadecimal digits.
std::string random_ipc_key();

}  // namespace wv
