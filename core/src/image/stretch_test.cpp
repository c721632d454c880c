/*
 * Checks how a picture is fitted to a texture: texture_size_for chooses the size, and stretch
 * resamples to it. The size test is a table of plain numbers. The stretch tests paint small
 * synthetic pictures with `filled`, resample them and read single pixels back through `px`, so
 * each expected colour follows from the position sampled.
 */
#include <gtest/gtest.h>

#include <array>

#include "image/stretch.hpp"

namespace orvel {
namespace {

TEST(TextureSize, PowersOfTwoOnlyWhereAnySizeIsRefusedAndNeverAboveTheCap) {
    struct Case {
        ImageSize image;
        bool any_size;
        int max_side;
        ImageSize expected;
    };
    // 300 x 200 rounds up to 512 x 256, while 512 and 1 are powers of two already. 3000 would
    // round up to 4096 but is capped at 1024, and its other side still goes from 100 to 128.
    const Case cases[] = {
        {{300, 200}, false, 2048, {512, 256}},
        {{300, 200}, true, 2048, {300, 200}},
        {{512, 1}, false, 2048, {512, 1}},
        {{513, 3}, false, 2048, {1024, 4}},
        {{3000, 100}, false, 1024, {1024, 128}},
        {{5000, 700}, true, 4096, {4096, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.image.width) + "x" + std::to_string(c.image.height));
        EXPECT_EQ(texture_size_for(c.image, c.any_size, c.max_side), c.expected);
    }
}

// `colour` is a plain function pointer, so the lambdas passed in must not capture anything.
RgbaImage filled(int w, int h, std::array<std::uint8_t, 4> (*colour)(int x, int y)) {
    RgbaImage image{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto c = colour(x, y);
            image.pixels.insert(image.pixels.end(), c.begin(), c.end());
        }
    return image;
}

// Widened to int, so a failed comparison prints numbers. The position is not checked against the
// picture's size.
std::array<int, 4> px(const RgbaImage& image, int x, int y) {
    const auto* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Left half red, right half blue; a cover picture of 300 x 170 as the wall shows one.
TEST(Stretch, GrowingKeepsEachPartWhereItWasAndItsColour) {
    const RgbaImage image = filled(300, 170, [](int x, int) -> std::array<std::uint8_t, 4> {
        return x < 150 ? std::array<std::uint8_t, 4>{220, 30, 30, 255} : std::array<std::uint8_t, 4>{30, 30, 220, 255};
    });
    const RgbaImage grown = stretch(image, {512, 256});
    ASSERT_EQ(grown.width, 512);
    ASSERT_EQ(grown.height, 256);
    ASSERT_EQ(grown.pixels.size(), 512u * 256 * 4);
    EXPECT_EQ(px(grown, 0, 0), (std::array<int, 4>{220, 30, 30, 255}));
    // The colour edge at 150 of 300 lands at 256 of 512. Column 250 samples near 146.3 and column
    // 262 near 153.3, so both lie clear of the blended columns.
    EXPECT_EQ(px(grown, 250, 128), (std::array<int, 4>{220, 30, 30, 255}));
    EXPECT_EQ(px(grown, 262, 128), (std::array<int, 4>{30, 30, 220, 255}));
    EXPECT_EQ(px(grown, 511, 255), (std::array<int, 4>{30, 30, 220, 255}));
}

// A white dot on transparent black: its neighbours fade out in alpha, not into grey.
TEST(Stretch, TransparentPixelsLendNoColour) {
    const RgbaImage image = filled(3, 3, [](int x, int y) -> std::array<std::uint8_t, 4> {
        return x == 1 && y == 1 ? std::array<std::uint8_t, 4>{255, 255, 255, 255} : std::array<std::uint8_t, 4>{0, 0, 0, 0};
    });
    const RgbaImage grown = stretch(image, {8, 4});
    bool some_partial = false;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const auto p = px(grown, x, y);
            if (p[3] > 0) {
                EXPECT_EQ(p[0], 255) << x << "," << y;
            }
            // Without a partly transparent pixel the colour check above would also pass for plain
            // nearest-pixel copying.
            some_partial |= p[3] > 0 && p[3] < 255;
        }
    EXPECT_TRUE(some_partial);
}

TEST(Stretch, ASideAboveTheCapIsAveragedDown) {
    const RgbaImage image = filled(4096, 2, [](int x, int) -> std::array<std::uint8_t, 4> {
        const std::uint8_t v = x % 2 ? 255 : 0;
        return {v, v, v, 255};
    });
    // The width shrinks and the height grows, so both resampling steps run. Each output column
    // averages two black and two white ones to 127.5, where picking single pixels would give 0 or
    // 255.
    const RgbaImage fitted = stretch(image, {1024, 4});
    ASSERT_EQ(fitted.width, 1024);
    ASSERT_EQ(fitted.height, 4);
    for (int x : {0, 511, 1023}) EXPECT_NEAR(px(fitted, x, 3)[0], 128, 1);
}

}  // namespace
}  // namespace orvel
