#pragma once
// How an installed AppImage's file name becomes its listing entry.
#include <string>
#include <string_view>

namespace vesko::palwen {

// Listed when the name, ASCII lower-cased, ends in ".appimage".
bool is_listed_name(std::string_view file_name);

// The name without every trailing ".AppImage", compared exactly: "Tool.AppImage.AppImage"
// gives "Tool", "tool.appimage" stays whole.
std::string listing_name(std::string_view file_name);

// The first run of digits and dots that holds a dot and starts with a digit, without its
// outer dots; empty when there is none. "Maps-2.4.1-x86_64.AppImage" gives "2.4.1".
std::string listing_version(std::string_view file_name);

}  // namespace vesko::palwen
