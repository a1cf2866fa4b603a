#pragma once
// The application's identity and package information, fixed at build time. The layer and the
// installer packages read them; the shell's own code relies on none of them.
#include <array>
#include <string_view>

#include "config/semver.h"

namespace vesko::config {

inline constexpr std::string_view kProductName = "Vesko-shipping";
inline constexpr std::string_view kVersionText = "1.0.0";
inline constexpr std::string_view kIdentifier = "io.vesko.desktop.shipping";
// Relative to the folder of the build configuration; it holds the placeholder page.
inline constexpr std::string_view kFrontEndDist = "../dist-stub";

inline constexpr std::string_view kPackageAuthors = "Vesko";
// U+2014 EM DASH, written as its UTF-8 bytes so the source encoding cannot change it.
inline constexpr std::string_view kPackageDescription =
    "Vesko desktop standalone \xE2\x80\x94 shipping";
// Underscore and lower case, unlike the product name.
inline constexpr std::string_view kExecutableName = "vesko_shipping";

// The page API's names in the shell's pages: the panel calls window.__VESKO_IPC__.
inline constexpr std::string_view kPageApiHandler = "veskoIpc";
inline constexpr std::string_view kPageApiGlobal = "__VESKO_IPC__";
inline constexpr std::string_view kPageApiInternals = "__VESKO_IPC_INTERNALS__";

// Icon files of the installer packages; they play no part at run time.
inline constexpr std::array<std::string_view, 5> kBundleIcons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.png",
    "icons/icon.ico"};

struct Identity {
  std::string_view product_name = kProductName;
  std::string_view version = kVersionText;
  std::string_view identifier = kIdentifier;
  std::string_view front_end_dist = kFrontEndDist;
  std::array<std::string_view, 5> bundle_icons = kBundleIcons;
};

struct PackageInfo {
  std::string_view name = kProductName;
  SemVer version;
  std::string_view authors = kPackageAuthors;
  std::string_view description = kPackageDescription;
  std::string_view executable_name = kExecutableName;
};

}  // namespace vesko::config
