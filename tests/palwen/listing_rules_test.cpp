#include "src/palwen/listing_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "src/palwen/package_kind.h"

namespace {

using namespace vesko::palwen;

TEST(ListingRules, NameAndVersion) {
  const struct {
    const char* why;
    std::string file;
    bool listed;
    std::string name, version;
  } rows[] = {
      {"name and version", "Maps-2.4.1-x86_64.AppImage", true, "Maps-2.4.1-x86_64", "2.4.1"},
      {"a trailing dot of the piece goes", "Tool-1.0.AppImage", true, "Tool-1.0", "1.0"},
      {"a piece without a dot does not count", "tool_x86_64.AppImage", true, "tool_x86_64", "64"},
      {"a lone dot is no version", "Tool.AppImage", true, "Tool", ""},
      {"the suffix goes again and again", "Tool.AppImage.AppImage", true, "Tool", ""},
      {"the trim is exact: lower case stays", "tool.appimage", true, "tool.appimage", ""},
      {"the trim is exact: capitals stay", "Foo.APPIMAGE", true, "Foo.APPIMAGE", ""},
      {"a piece must start with a digit", "app-.3.1.AppImage", true, "app-.3.1", ""},
      {"a version at the start", "10.2-beta.AppImage", true, "10.2-beta", "10.2"},
      {"several dotted pieces: the first", "a1.2b3.4.AppImage", true, "a1.2b3.4", "1.2"},
      {"not an AppImage", "README.txt", false, "", ""},
      {"a suffix in the middle", "x.AppImage.txt", false, "", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(is_listed_name(row.file), row.listed) << row.why;
    if (!row.listed) continue;
    EXPECT_EQ(listing_name(row.file), row.name) << row.why;
    EXPECT_EQ(listing_version(row.file), row.version) << row.why;
  }
  EXPECT_EQ(listing_version("v1..2..AppImage"), "1..2") << "inner dots stay";
}

TEST(PackageKind, PathAndKindText) {
  const struct {
    const char* why;
    std::string path, kind;
    PackageKind want;
  } rows[] = {
      {"an AppImage by its path", "/t/Tool.AppImage", "", PackageKind::AppImage},
      {"by its path in any case", "/t/TOOL.APPIMAGE", "deb", PackageKind::AppImage},
      {"the kind makes anything an AppImage", "/t/setup.exe", "AppImage", PackageKind::AppImage},
      {"the kind in capitals", "/t/setup.exe", "APPIMAGE", PackageKind::AppImage},
      {"a Debian package by its path", "/t/pkg.DEB", "", PackageKind::Debian},
      {"a kind naming Debian counts for nothing", "/t/setup.msi", "deb", PackageKind::Unknown},
      {"a kind longer than appimage", "/t/setup.msi", "appimage ", PackageKind::Unknown},
      {"nothing known", "/t/setup.msi", "", PackageKind::Unknown},
  };
  for (const auto& row : rows) EXPECT_EQ(package_kind(row.path, row.kind), row.want) << row.why;
}

}  // namespace
