/*
 * Checks the window icon's size, its pixel bytes and the shape of its mark.
 */
#include "config/window_icon.h"

#include <gtest/gtest.h>

namespace vesko::config {
namespace {

TEST(WindowIcon, IsThirtyTwoSquareRgba) {
  wv::WindowIcon icon = window_icon();
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  // 32 x 32 pixels of 4 bytes make 4096; the comparison below takes its length from this buffer,
  // so a wrong size stops here.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), window_icon_pixels().begin()));
}

TEST(WindowIcon, OpaqueMarkWithTransparentCorners) {
  const IconPixels& px = window_icon_pixels();
  // Pixels lie row by row with alpha as the last of four bytes: (31, 0) reads byte 31 * 4 + 3 =
  // 127.
  auto alpha = [&](int x, int y) { return px[static_cast<std::size_t>(y * 32 + x) * 4 + 3]; };
  int opaque = 0, partial = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      opaque += alpha(x, y) == 255;
      partial += alpha(x, y) != 0 && alpha(x, y) != 255;
    }
  }
  EXPECT_EQ(opaque, 387);
  EXPECT_GT(partial, 0);  // anti-aliased edge
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(alpha(x, y), 0);
}

}  // namespace
}  // namespace vesko::config
