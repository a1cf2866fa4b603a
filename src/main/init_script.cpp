#include "src/main/init_script.h"

#include <glib.h>

#include <array>
#include <cstdio>

namespace vesko::shell {
namespace {

constexpr gunichar kReplacement = 0xFFFD;

// Decodes one character at the front of `s` and drops it. An ill-formed sequence gives U+FFFD and
// drops its maximal ill-formed prefix (at least one byte), as the WHATWG decoder does.
gunichar take_char(std::string_view& s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) {
    s.remove_prefix(1);
    return lead;
  }
  std::size_t need;
  gunichar cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    s.remove_prefix(1);
    return kReplacement;
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= s.size()) break;
    unsigned char b = byte(i);
    if (b < lo || b > hi) break;
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  s.remove_prefix(i);
  return i == need + 1 ? cp : kReplacement;
}

bool printable(gunichar c) {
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
    gunichar c = take_char(value);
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
          std::array<char, 6> buf{};
          gint n = g_unichar_to_utf8(c, buf.data());
          out.append(buf.data(), static_cast<std::size_t>(n));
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
