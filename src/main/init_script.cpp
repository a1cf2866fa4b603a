#include "src/main/init_script.h"

#include <glib.h>

#include <array>
#include <cstdio>

#include "common/unicode_text.h"

namespace vesko::shell {
namespace {

bool printable(char32_t c) {
  if (c == ' ') return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_SPACE_SEPARATOR:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_NON_SPACING_MARK:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string js_quote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  while (!value.empty()) {
    const char32_t c = take_utf8_char(value);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        // NUL goes this way too: a short "\0" before a digit would be an octal escape, which
        // strict code refuses.
        if (printable(c)) {
          append_utf8(out, c);
        } else {
          std::array<char, 16> hex{};
          int n = std::snprintf(hex.data(), hex.size(), "\\u{%x}", static_cast<unsigned>(c));
          out.append(hex.data(), static_cast<std::size_t>(n));
        }
    }
  }
  out += '"';
  return out;
}

namespace {

std::string global_line(std::string_view name, std::string_view value) {
  return "window." + std::string(name) + "=" + js_quote(value) + ";\n";
}

}  // namespace

std::string build_main_init_script(std::string_view start_url, std::string_view boot_lang,
                                   std::string_view page_script) {
  std::string script = global_line("__VS_PANEL_URL", start_url);
  script += global_line("__VS_BOOT_LANG", boot_lang);
  script += page_script;
  return script;
}

std::string build_further_init_script(std::string_view panel_url, std::string_view page_script) {
  std::string script = global_line("__VS_PANEL_URL", panel_url);
  script += page_script;
  return script;
}

}  // namespace vesko::shell
