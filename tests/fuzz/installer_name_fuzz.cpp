// The download file name check on any name: a name it answers holds only ASCII letters, digits,
// '-', '.' and '_', at most 128 bytes, no outer dots and a known installer ending, is a
// subsequence of the name's last path part, and is answered unchanged when checked again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/main/installer_name.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using vesko::fuzz::check;

bool allowed(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool ends_with_kind(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* kind : {".exe", ".msi", ".appimage", ".deb"})
    if (name.ends_with(kind)) return true;
  return false;
}

bool subsequence(std::string_view part, std::string_view of) {
  std::size_t at = 0;
  for (char c : of)
    if (at < part.size() && part[at] == c) ++at;
  return at == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesko::shell;
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  auto got = sanitize_installer_name(name);
  if (!got) {
    check(got.error() == kBadInstallerName || got.error() == kUnsupportedInstallerKind,
          "another refusal text", got.error());
    return 0;
  }
  const std::string& clean = *got;
  check(!clean.empty() && clean.size() <= kMaxInstallerName, "empty or longer than 128", clean);
  for (char c : clean) check(allowed(c), "a character outside the allowed set", clean);
  check(clean.front() != '.' && clean.back() != '.', "an outer dot left", clean);
  check(ends_with_kind(clean), "no installer ending", clean);
  const auto last = name.find_last_of("/\\");
  check(subsequence(clean, last == std::string_view::npos ? name : name.substr(last + 1)),
        "not made of the name's last part", clean);
  auto again = sanitize_installer_name(clean);
  check(again.has_value() && *again == clean, "not idempotent", clean);
  return 0;
}
