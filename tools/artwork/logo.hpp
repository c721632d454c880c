// The product logo: a green key on a dark rounded square, transparent outside the corners.
#pragma once
#include "image/image.hpp"

namespace orvel::art {

inline constexpr int kLogoSize = 256;

// Drawn from one geometry at any size, so small renderings are true miniatures of the large one.
RgbaImage draw_logo(int size = kLogoSize);

}  // namespace orvel::art
