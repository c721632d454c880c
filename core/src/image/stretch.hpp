// Pictures for painters that take only power-of-two textures (OpenGL 1.x without
// GL_ARB_texture_non_power_of_two, as Windows' own software OpenGL is) or cap a texture's side.
#pragma once
#include "image/image.hpp"

namespace orvel {

// The texture size a picture of `image` pixels is uploaded at: each side rounded up to a power of
// two unless `any_size` is allowed, and at most `max_side`. The painter maps the whole picture onto
// the whole texture, so only the sampling changes, never what part is shown.
ImageSize texture_size_for(ImageSize image, bool any_size, int max_side);

// The picture resampled to exactly `to`: bilinear where a side grows, area-averaged where it
// shrinks. Weighted by alpha, so transparent pixels lend no colour to their neighbours.
RgbaImage stretch(const RgbaImage& image, ImageSize to);

}  // namespace orvel
