/*
 * Pins the application's names, version and description to exact values, and checks the version
 * parser against accepted and refused texts. The package version is checked as parsed parts and
 * the identity's as text, so a change to these constants has to be made here too.
 */
#include "config/identity.h"

#include <gtest/gtest.h>

#include "config/embedded_config.h"
#include "config/semver.h"

namespace vesko::config {
namespace {

TEST(Identity, PackageVersionIsOneZeroZeroWithoutPreRelease) {
  EmbeddedConfig config = build_embedded_config(AssetTable::embedded());
  EXPECT_EQ(config.package.version, (SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(config.identity.version, "1.0.0");
}

TEST(Identity, DescriptionKeepsTheEmDashAsThreeBytes) {
  EXPECT_EQ(kPackageDescription.size(), 37u);
  // Bytes 24 to 28 are a space, the three bytes of U+2014 and another space; size and substr count
  // bytes, not characters.
  EXPECT_EQ(kPackageDescription.substr(24, 5), " \xE2\x80\x94 ");
  EXPECT_EQ(kPackageDescription.find('-'), std::string_view::npos);
}

TEST(Identity, ExecutableAndProductNamesDiffer) {
  EXPECT_EQ(kProductName, "Vesko-shipping");
  EXPECT_EQ(kExecutableName, "vesko_shipping");
  EXPECT_EQ(kIdentifier, "io.vesko.desktop.shipping");
}

TEST(SemVer, ParsesAndRefuses) {
  struct Row {
    const char* text;
    // No value means that the text must be refused.
    std::optional<SemVer> expected;
  };
  // The major number 18446744073709551615 is 2^64 - 1 and still fits; one more must be refused,
  // not wrap to 0. A leading zero is refused in a numeric pre-release part (01), but 0a is
  // alphanumeric and passes.
  const Row rows[] = {
      {"1.0.0", SemVer{1, 0, 0, "", ""}},
      {"0.12.3", SemVer{0, 12, 3, "", ""}},
      {"1.2.3-rc.1+build.5", SemVer{1, 2, 3, "rc.1", "build.5"}},
      {"1.0.0-0a.x-y", SemVer{1, 0, 0, "0a.x-y", ""}},
      {"1.0.0+001", SemVer{1, 0, 0, "", "001"}},  // build metadata may have leading zeros
      {"18446744073709551615.0.0", SemVer{18446744073709551615u, 0, 0, "", ""}},
      {"", std::nullopt},
      {"1.0", std::nullopt},
      {"1.0.0.0", std::nullopt},
      {"01.0.0", std::nullopt},
      {"1.0.0-01", std::nullopt},
      {"1.0.0-", std::nullopt},
      {"1.0.0-rc..1", std::nullopt},
      {"1.0.0+", std::nullopt},
      {"1.0.0-r c", std::nullopt},
      {" 1.0.0", std::nullopt},
      {"v1.0.0", std::nullopt},
      {"1.-1.0", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
  };
  for (const Row& row : rows) {
    auto parsed = parse_semver(row.text);
    if (row.expected) {
      ASSERT_TRUE(parsed.has_value()) << row.text << ": " << parsed.error();
      EXPECT_EQ(*parsed, *row.expected) << row.text;
    } else {
      EXPECT_FALSE(parsed.has_value()) << row.text;
    }
  }
}

}  // namespace
}  // namespace vesko::config
