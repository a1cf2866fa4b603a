#pragma once
// The default window icon: 32 by 32 pixels of 8-bit RGBA, fixed at build time.
#include <array>
#include <cstdint>

#include "webview/app_config.h"

namespace vesko::config {

inline constexpr int kIconSize = 32;
using IconPixels = std::array<std::uint8_t, kIconSize * kIconSize * 4>;

// Row by row from the top left, four bytes a pixel: red, green, blue, alpha.
const IconPixels& window_icon_pixels();

wv::WindowIcon window_icon();

}  // namespace vesko::config
