#include "config/semver.h"

#include <algorithm>
#include <limits>

namespace vesko::config {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view part) {
  if (part.empty() || !std::ranges::all_of(part, is_digit)) {
    return std::unexpected("not a number: \"" + std::string(part) + "\"");
  }
  if (part.size() > 1 && part.front() == '0') {
    return std::unexpected("leading zero in \"" + std::string(part) + "\"");
  }
  std::uint64_t value = 0;
  for (char c : part) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::unexpected("number too large: \"" + std::string(part) + "\"");
    }
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated, non-empty identifiers; numeric pre-release identifiers have no leading zero.
std::expected<void, std::string> check_identifiers(std::string_view list, bool numeric_rule) {
  std::size_t start = 0;
  while (true) {
    std::size_t dot = list.find('.', start);
    std::string_view ident = list.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (ident.empty() || !std::ranges::all_of(ident, is_ident_char)) {
      return std::unexpected("bad identifier \"" + std::string(ident) + "\"");
    }
    if (numeric_rule && ident.size() > 1 && ident.front() == '0' &&
        std::ranges::all_of(ident, is_digit)) {
      return std::unexpected("leading zero in \"" + std::string(ident) + "\"");
    }
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer out;
  std::string_view rest = text;
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    if (auto ok = check_identifiers(build, false); !ok) return std::unexpected(ok.error());
    out.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    std::string_view pre = rest.substr(dash + 1);
    if (auto ok = check_identifiers(pre, true); !ok) return std::unexpected(ok.error());
    out.pre = std::string(pre);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* fields[] = {&out.major, &out.minor, &out.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) {
      return std::unexpected("expected MAJOR.MINOR.PATCH in \"" + std::string(text) + "\"");
    }
    auto number = parse_number(rest.substr(0, dot));
    if (!number) return std::unexpected(number.error());
    *fields[i] = *number;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
  }
  return out;
}

}  // namespace vesko::config
