#pragma once
// The initialization script of the window "main" and the string quoting it uses.
#include <string>
#include <string_view>

namespace vesko::shell {

// `value` as a JavaScript string literal, double-quoted, that is valid in strict code whatever
// follows it. Backslash, double quote, tab, carriage return and line feed get their short
// escapes; every other character that is not printable (controls, NUL included, format,
// private-use and unassigned characters, separators other than the ASCII space, combining marks)
// is written as \u{hex}. Bytes that are not valid UTF-8 stand for U+FFFD, one per maximal
// ill-formed subsequence, as a browser decodes them.
std::string js_quote(std::string_view value);

// "window.__VS_PANEL_URL=<start_url quoted>;\n" "window.__VS_BOOT_LANG=<boot_lang quoted>;\n"
// followed by the page script, unchanged.
std::string build_main_init_script(std::string_view start_url, std::string_view boot_lang,
                                   std::string_view page_script);

// The initialization script of a further window: "window.__VS_PANEL_URL=<panel_url quoted>;\n"
// followed by the page script. Further windows get no boot language.
std::string build_further_init_script(std::string_view panel_url, std::string_view page_script);

}  // namespace vesko::shell
