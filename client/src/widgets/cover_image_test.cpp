#include "widgets/cover_image.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

struct CoverCase {
    ImVec2 area;
    ImVec2 image;
    UvRect uv;
};

TEST(CoverUv, KeepsTheCentredPartThatCoversTheArea) {
    const CoverCase cases[] = {
        // Wider than the card: full height, the sides cut equally.
        {{720.0f, 331.2f}, {1600.0f, 400.0f}, {{0.2283f, 0.0f}, {0.7717f, 1.0f}}},
        // Taller than the card: full width, top and bottom cut.
        {{720.0f, 331.2f}, {800.0f, 800.0f}, {{0.0f, 0.27f}, {1.0f, 0.73f}}},
        // Same aspect ratio: the whole picture.
        {{600.0f, 276.0f}, {1200.0f, 552.0f}, {{0.0f, 0.0f}, {1.0f, 1.0f}}},
        // A sliver of a picture keeps at least 2 % of the texture.
        {{720.0f, 331.2f}, {100000.0f, 1.0f}, {{0.49f, 0.0f}, {0.51f, 1.0f}}},
        // No size at all counts as one square pixel.
        {{720.0f, 331.2f}, {0.0f, 0.0f}, {{0.0f, 0.27f}, {1.0f, 0.73f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.image.x << " x " << c.image.y);
        const UvRect uv = cover_uv(c.area, c.image);
        EXPECT_NEAR(uv.min.x, c.uv.min.x, 1e-3);
        EXPECT_NEAR(uv.min.y, c.uv.min.y, 1e-3);
        EXPECT_NEAR(uv.max.x, c.uv.max.x, 1e-3);
        EXPECT_NEAR(uv.max.y, c.uv.max.y, 1e-3);
    }
}

}  // namespace
}  // namespace orvel
