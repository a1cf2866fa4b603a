#include "config/window_icon.h"

#include <algorithm>

namespace vesko::config {

namespace {

// A brand-blue disc with a "V" cut out of it, anti-aliased by supersampling each pixel.
constexpr std::uint8_t kRed = 0x1F, kGreen = 0x6F, kBlue = 0xD1;
constexpr double kCentre = 15.5;
constexpr double kRadius = 13.5;
constexpr double kStrokeHalfWidth = 2.25;
constexpr double kArmTopX = 9.5, kArmTopY = 11.0;  // left arm's top; the right arm mirrors it
constexpr double kTipY = 21.0;                     // the tip lies on the centre column
constexpr int kSamples = 4;                        // per axis

constexpr double segment_distance2(double px, double py, double ax, double ay, double bx,
                                   double by) {
  double vx = bx - ax, vy = by - ay;
  double t = ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy);
  t = std::clamp(t, 0.0, 1.0);
  double dx = px - (ax + t * vx), dy = py - (ay + t * vy);
  return dx * dx + dy * dy;
}

constexpr bool covered(double px, double py) {
  double dx = px - kCentre, dy = py - kCentre;
  if (dx * dx + dy * dy > kRadius * kRadius) return false;
  double w2 = kStrokeHalfWidth * kStrokeHalfWidth;
  double mirrored_x = 2 * kCentre - kArmTopX;
  return segment_distance2(px, py, kArmTopX, kArmTopY, kCentre, kTipY) > w2 &&
         segment_distance2(px, py, mirrored_x, kArmTopY, kCentre, kTipY) > w2;
}

constexpr IconPixels make_icon() {
  IconPixels pixels{};
  constexpr int total = kSamples * kSamples;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      int inside = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          double px = x + (2 * sx + 1) / (2.0 * kSamples);
          double py = y + (2 * sy + 1) / (2.0 * kSamples);
          if (covered(px, py)) ++inside;
        }
      }
      std::size_t i = static_cast<std::size_t>(y * kIconSize + x) * 4;
      pixels[i] = kRed;
      pixels[i + 1] = kGreen;
      pixels[i + 2] = kBlue;
      pixels[i + 3] = static_cast<std::uint8_t>((inside * 255 + total / 2) / total);
    }
  }
  return pixels;
}

constexpr IconPixels kIcon = make_icon();

constexpr int opaque_pixels(const IconPixels& pixels) {
  int n = 0;
  for (std::size_t i = 3; i < pixels.size(); i += 4) n += pixels[i] == 255;
  return n;
}
static_assert(opaque_pixels(kIcon) == 387, "the icon's shape changed");

}  // namespace

const IconPixels& window_icon_pixels() {
  return kIcon;
}

wv::WindowIcon window_icon() {
  return wv::WindowIcon{kIconSize, kIconSize,
                        std::vector<std::uint8_t>(kIcon.begin(), kIcon.end())};
}

}  // namespace vesko::config
