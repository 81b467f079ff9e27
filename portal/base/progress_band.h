// The moving band of the communication dialog: one frame of the image, computed without any
// toolkit, so the window only copies colours to the screen.
#pragma once

#include <vector>

#include "portal/base/uMyFce.h"

namespace tarvelo {

// Size of the band image `imgPrubeh`.
inline constexpr int kBandWidth = 269;
inline constexpr int kBandHeight = 5;

// BandFrame: the column colours of the band image of width `width` at scroll offset `offset`
// (0 <= offset < width): a band of three quarters of the width (rounded half to even), centred,
// fading from `face` to black and back, shown rotated right by `offset` columns with wrap-round.
// Empty when `width` <= 0.
std::vector<RgbColor> BandFrame(int width, int offset, RgbColor face);

// NextBandOffset: the offset of the next frame: 5 columns further, 0 again once it reaches
// `width`.
int NextBandOffset(int offset, int width);

}  // namespace tarvelo
