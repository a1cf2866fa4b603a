#pragma once
// Semantic versions (semver 2.0.0): MAJOR.MINOR.PATCH[-PRE][+BUILD].
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vesko::config {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // pre-release identifiers without the '-', empty when none
  std::string build;  // build metadata without the '+', empty when none

  bool operator==(const SemVer&) const = default;
};

// Fails with a short reason when `text` is not a semantic version.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace vesko::config
