// The catalogue's pictures, drawn at start-up: no third-party images are shipped or fetched.
#pragma once
#include "catalog.hpp"
#include "image/image.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvel::demo {

inline constexpr int kHeroWidth = 1200;
inline constexpr int kHeroHeight = 520;
inline constexpr int kSectionWidth = 1000;
inline constexpr int kSectionHeight = 360;

// Picture bytes by file name (hero_picture / section_picture), in the format the name ends with.
using PictureSet = std::map<std::string, std::vector<std::uint8_t>>;

RgbaImage draw_hero(float hue, int motif);
RgbaImage draw_section(float hue, int variant);

// PNG, or progressive JPEG / lossy WebP for names ending ".jpg" / ".webp".
std::vector<std::uint8_t> encode_picture(const std::string& name, const RgbaImage& image);

PictureSet make_pictures(const std::vector<DemoProduct>& products);

}  // namespace orvel::demo
