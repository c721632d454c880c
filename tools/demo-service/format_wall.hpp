// A wall of eight products whose heroes are the same kind of picture in each form web shops serve
// it: PNG, baseline and progressive JPEG, CMYK JPEG, a phone photo turned by its EXIF tag, lossy
// WebP, lossless WebP with alpha and an animated WebP. For looking at the client's cards beside a
// browser's rendering of /wall.html (orvel-demo-service --format-wall).
#pragma once
#include <vector>

#include "catalog.hpp"
#include "pictures.hpp"

namespace orvel::demo {

struct FormatWall {
    std::vector<DemoProduct> products;
    PictureSet pictures;
};

FormatWall format_wall();

}  // namespace orvel::demo
