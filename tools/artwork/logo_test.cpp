#include "artwork/logo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace orvel::art {
namespace {

struct Rgba {
    int r, g, b, a;
};

Rgba at(const RgbaImage& image, int x, int y) {
    const auto* p = &image.pixels[static_cast<std::size_t>(y * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

bool greenish(Rgba p) { return p.a == 255 && p.g > 170 && p.g > p.r + 60 && p.g > p.b + 20; }

void expect_logo_shape(const RgbaImage& image) {
    ASSERT_EQ(image.width, 256);
    ASSERT_EQ(image.height, 256);
    // Outside the rounded corners nothing is drawn; along the edges the plate reaches the border.
    for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}, {6, 6}, {249, 249}}) {
        EXPECT_EQ(at(image, x, y).a, 0) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{128, 0}, {0, 128}, {255, 128}, {128, 255}, {30, 220}}) {
        Rgba p = at(image, x, y);
        EXPECT_EQ(p.a, 255) << x << "," << y;
        EXPECT_LT(p.r + p.g + p.b, 3 * 60) << "dark plate at " << x << "," << y;
    }
    int green = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) green += greenish(at(image, x, y));
    // The key is a bold mark: between a tenth and a third of the plate.
    EXPECT_GT(green, 256 * 256 / 10);
    EXPECT_LT(green, 256 * 256 / 3);
    // The key's bulk sits around the middle, not off to one side.
    long sx = 0, sy = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            if (greenish(at(image, x, y))) sx += x, sy += y;
    EXPECT_NEAR(static_cast<double>(sx) / green, 128, 24);
    EXPECT_NEAR(static_cast<double>(sy) / green, 128, 24);
}

TEST(ArtLogo, KeyOnDarkRoundedSquare) {
    RgbaImage logo = draw_logo();
    expect_logo_shape(logo);
    std::optional<RgbaImage> again = decode_image(encode_png(logo));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->pixels, logo.pixels);
}

TEST(ArtLogo, CommittedAssetIsTheGeneratedLogo) {
    std::ifstream in(ORVEL_LOGO_ASSET, std::ios::binary);
    ASSERT_TRUE(in) << ORVEL_LOGO_ASSET;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::optional<RgbaImage> asset = decode_image(bytes);
    ASSERT_TRUE(asset.has_value());
    expect_logo_shape(*asset);
    // Float rounding may differ between compilers by a level; anything more means a stale asset.
    RgbaImage fresh = draw_logo();
    ASSERT_EQ(asset->pixels.size(), fresh.pixels.size());
    int worst = 0;
    for (std::size_t i = 0; i < fresh.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int{asset->pixels[i]} - int{fresh.pixels[i]}));
    EXPECT_LE(worst, 2) << "regenerate with: orvel-logo-gen assets/logo.png";
}

}  // namespace
}  // namespace orvel::art
