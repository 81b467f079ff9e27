// The band image of the communication dialog, frame by frame.
#include "portal/base/progress_band.h"

#include <cmath>

namespace tarvelo {

namespace {

// RoundHalfEven: the nearest integer, halves to the even neighbour.
int RoundHalfEven(double value) {
  double lower = std::floor(value);
  double fraction = value - lower;
  if (fraction > 0.5) return static_cast<int>(lower) + 1;
  if (fraction < 0.5) return static_cast<int>(lower);
  int low = static_cast<int>(lower);
  return (low % 2 == 0) ? low : low + 1;
}

}  // namespace

std::vector<RgbColor> BandFrame(int width, int offset, RgbColor face) {
  if (width <= 0) return {};
  std::vector<RgbColor> bitmap(static_cast<std::size_t>(width), face);
  const int band = RoundHalfEven(width * 0.75);
  const int half = band / 2;
  const int left = (width - band) / 2;
  const RgbColor black{0, 0, 0};
  // Two gradients over [left, left + half) and [left + half, left + band).
  auto paint = [&](int from_x, int to_x, RgbColor from, RgbColor to) {
    std::vector<RgbColor> colors = HorizontalGradientColors(to_x - from_x, from, to);
    for (std::size_t k = 0; k < colors.size(); ++k) {
      int x = from_x + static_cast<int>(k);
      if (x >= 0 && x < width) bitmap[static_cast<std::size_t>(x)] = colors[k];
    }
  };
  paint(left, left + half, face, black);
  paint(left + half, left + band, black, face);
  if (offset <= 0 || offset >= width) return bitmap;
  // Drawn at x = offset - width and at x = offset: the image is the bitmap rotated right.
  std::vector<RgbColor> image(bitmap.size());
  for (int x = 0; x < width; ++x) {
    image[static_cast<std::size_t>((x + offset) % width)] = bitmap[static_cast<std::size_t>(x)];
  }
  return image;
}

int NextBandOffset(int offset, int width) {
  offset += 5;
  return offset >= width ? 0 : offset;
}

}  // namespace tarvelo
