#include "src/main/installer_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vesko::shell::sanitize_installer_name;

TEST(SanitizeInstallerName, Table) {
  const std::string long_stem(124, 'a');  // + ".deb" = 128
  const struct {
    const char* why;
    std::string name;
    std::string want;  // a cleaned name, or the error text
  } rows[] = {
      {"a plain name", "setup.exe", "setup.exe"},
      {"each kind, any case", "Tool.AppImage", "Tool.AppImage"},
      {"capital suffix", "SETUP.MSI", "SETUP.MSI"},
      {"a Debian package", "pkg_1.0-2.deb", "pkg_1.0-2.deb"},
      {"a dot after the suffix goes", "setup.exe.", "setup.exe"},
      {"leading dots go", "...setup.exe", "setup.exe"},
      {"a dot and exe is just exe", ".exe", "unsupported installer kind"},
      {"a Windows path keeps its last part, blanks dropped", "C:\\Users\\me\\App 1.AppImage",
       "App1.AppImage"},
      {"a Unix path keeps its last part", "/tmp/../etc/evil.deb", "evil.deb"},
      {"a name ending in a separator", "dir/", "bad installer name"},
      {"a name ending in a backslash", "dir\\", "bad installer name"},
      {"only dots", "...", "bad installer name"},
      {"nothing kept", "???", "bad installer name"},
      {"the empty name", "", "bad installer name"},
      {"non-ASCII letters are dropped, not replaced", "\u0648\u0633.deb",
       "unsupported installer kind"},
      {"non-ASCII letters inside a name", "v\u00e9sko.deb", "vsko.deb"},
      {"punctuation and controls are dropped", "a;b|c$(d)\n.exe", "abcd.exe"},
      {"no supported suffix", "setup.sh", "unsupported installer kind"},
      {"a suffix inside the name is not enough", "setup.exe.txt", "unsupported installer kind"},
      {"128 bytes are allowed", long_stem + ".deb", long_stem + ".deb"},
      {"129 bytes are not", long_stem + "a.deb", "bad installer name"},
      {"the length counts after cleaning", "  " + long_stem + ".deb  ", long_stem + ".deb"},
  };
  for (const auto& row : rows) {
    auto got = sanitize_installer_name(row.name);
    EXPECT_EQ(got ? *got : got.error(), row.want) << row.why;
  }
}

}  // namespace
