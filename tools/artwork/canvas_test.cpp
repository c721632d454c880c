/*
 * Checks the rasteriser by measuring its output: summed alpha against exact geometric areas,
 * single pixels against hand-computed coverage, paints called directly at chosen points, and
 * exported bytes. Each test builds its own canvases or paints, so none depends on another.
 */
#include "artwork/canvas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace orvel::art {
namespace {

constexpr float kPi = 3.14159265f;

// Equals the covered area in pixels only for a single fill with opaque paint whose shape lies
// within the canvas.
double total_alpha(const Canvas& c) {
    double sum = 0;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) sum += c.pixel(x, y).a;
    return sum;
}

struct AreaCase {
    std::string name;
    Shape shape;
    double area;
};

TEST(ArtCanvas, AntiAliasedShapesCoverTheirExactArea) {
    // The expected areas come from geometry. Rounding the corners by 12 removes (4 - pi) * 144,
    // about 124 pixels; the line is a 78.1 by 9 strip plus two half discs. The moved circle starts
    // off the canvas, so it vanishes if its box is not moved along with its distance. The scaled
    // rectangle grows to 20..50 by 20..80.
    const AreaCase cases[] = {
        {"circle", shape::circle({50.3f, 49.7f}, 20.4f), kPi * 20.4 * 20.4},
        {"square", shape::rect(10.25f, 20.5f, 40, 30), 40.0 * 30.0},
        {"rounded", shape::rect(10, 10, 60, 40, 12), 60.0 * 40.0 - (4 - kPi) * 144.0},
        {"line", shape::line({20, 20}, {80, 70}, 9), std::hypot(60.0, 50.0) * 9 + kPi * 4.5 * 4.5},
        {"ring", shape::subtract(shape::circle({50, 50}, 30), shape::circle({50, 50}, 12)),
         kPi * (900.0 - 144.0)},
        {"union of disjoint", shape::unite(shape::circle({25, 25}, 10), shape::circle({75, 75}, 10)),
         2 * kPi * 100.0},
        {"intersection", shape::intersect(shape::rect(0, 0, 50, 100), shape::rect(25, 0, 75, 100)), 25.0 * 100.0},
        {"rotated square", shape::rotate(shape::rect(30, 30, 40, 40), {50, 50}, 30), 1600.0},
        {"moved circle", shape::translate(shape::circle({-100, -100}, 15), 150, 150), kPi * 225.0},
        {"scaled square", shape::scale(shape::rect(40, 40, 10, 20), {50, 50}, 3), 30.0 * 60.0},
    };
    for (const auto& c : cases) {
        Canvas canvas(100, 100);
        canvas.fill(c.shape, solid(rgb(0xFFFFFF)));
        // One percent leaves room for corners and curves, where coverage from distance is only
        // approximate.
        EXPECT_NEAR(total_alpha(canvas), c.area, c.area * 0.01) << c.name;
    }
}

TEST(ArtCanvas, EdgesAreAntiAliasedAndInteriorsOpaque) {
    Canvas canvas(100, 100);
    canvas.fill(shape::rect(10, 10, 50.5f, 30), solid(rgb(0x2ECE96)));
    EXPECT_FLOAT_EQ(canvas.pixel(30, 20).a, 1.0f);
    EXPECT_NEAR(canvas.pixel(60, 20).a, 0.5f, 0.01f);  // the right edge runs through this pixel's middle
    // The centre at 61.5 is one pixel past the edge at 60.5, so 0.5 - 1 clamps to 0.
    EXPECT_FLOAT_EQ(canvas.pixel(61, 20).a, 0.0f);
    EXPECT_FLOAT_EQ(canvas.pixel(5, 5).a, 0.0f);
}

TEST(ArtCanvas, SourceOverBlendsAndKeepsStraightColour) {
    Canvas canvas(4, 4);
    canvas.fill(shape::rect(0, 0, 2, 4), solid(rgb(0x0000FF)));
    canvas.fill(solid(rgb(0xFF0000, 0.5f)));

    Color over_blue = canvas.pixel(0, 0);
    EXPECT_NEAR(over_blue.r, 0.5f, 1e-4);
    EXPECT_NEAR(over_blue.b, 0.5f, 1e-4);
    EXPECT_NEAR(over_blue.a, 1.0f, 1e-4);

    // Stored as red 0.5 with alpha 0.5; reading it back divides the two and returns full red.
    Color over_nothing = canvas.pixel(3, 0);
    EXPECT_NEAR(over_nothing.r, 1.0f, 1e-4);
    EXPECT_NEAR(over_nothing.b, 0.0f, 1e-4);
    EXPECT_NEAR(over_nothing.a, 0.5f, 1e-4);
}

TEST(ArtCanvas, SoftEdgesSpreadOverTheRequestedWidth) {
    Canvas canvas(100, 10);
    // The right edge is at x = 50 and the other sides lie off the canvas. Pixel 44 has its centre
    // at 44.5, so its coverage is 0.5 + 5.5 / 20 = 0.775; the expected values ignore that half
    // pixel, which the tolerance absorbs.
    canvas.fill(shape::rect(-10, -10, 60, 30), solid(rgb(0xFFFFFF)), 20);
    EXPECT_FLOAT_EQ(canvas.pixel(30, 5).a, 1.0f);
    EXPECT_NEAR(canvas.pixel(44, 5).a, 0.8f, 0.03f);
    EXPECT_NEAR(canvas.pixel(50, 5).a, 0.5f, 0.03f);
    EXPECT_NEAR(canvas.pixel(55, 5).a, 0.25f, 0.03f);
    EXPECT_FLOAT_EQ(canvas.pixel(61, 5).a, 0.0f);
}

TEST(ArtPaint, GradientsFollowTheirStops) {
    Paint linear = linear_gradient({10, 0}, {110, 0}, {{0, rgb(0x000000)}, {0.5f, rgb(0xFF0000)}, {1, rgb(0xFFFFFF)}});
    EXPECT_NEAR(linear({0, 7}).r, 0.0f, 1e-4);    // before the first stop
    // t is 25 / 100 = 0.25, halfway to the red stop at 0.5. The y of 7 has no effect on a
    // horizontal axis.
    EXPECT_NEAR(linear({35, 7}).r, 0.5f, 1e-4);
    EXPECT_NEAR(linear({60, 7}).r, 1.0f, 1e-4);
    EXPECT_NEAR(linear({85, 7}).g, 0.5f, 1e-4);
    EXPECT_NEAR(linear({500, 7}).b, 1.0f, 1e-4);  // after the last stop

    Paint radial = radial_gradient({0, 0}, 10, {{0, rgb(0xFFFFFF)}, {1, rgb(0x000000)}});
    // The point is at distance 10, exactly the radius, so t is 1.
    EXPECT_NEAR(radial({6, 8}).r, 0.0f, 1e-4);
    EXPECT_NEAR(radial({3, 4}).r, 0.5f, 1e-4);

    // Fading out towards a transparent stop must not darken or tint the colour on the way.
    Paint fade = linear_gradient({0, 0}, {10, 0}, {{0, rgb(0x2ECE96)}, {1, rgb(0x000000, 0)}});
    Color mid = fade({5, 0});
    EXPECT_NEAR(mid.a, 0.5f, 1e-4);
    // Averaging the channels without weighting by alpha would halve the green, from about 0.81 to
    // 0.40.
    EXPECT_NEAR(mid.g, rgb(0x2ECE96).g, 1e-4);
}

TEST(ArtPaint, HslMatchesKnownColours) {
    struct Case {
        float h, s, l;
        std::uint32_t hex;
    };
    // Covers hues that wrap from below and above (-120 to 240, 420 to 60) and a grey, where hue
    // must not matter. Half intensity is 0.5 but 0x80 / 255 is 0.502, hence the 0.003 tolerance.
    const Case cases[] = {{0, 1, 0.5f, 0xFF0000},   {120, 1, 0.5f, 0x00FF00}, {240, 1, 0.25f, 0x000080},
                          {-120, 1, 0.5f, 0x0000FF}, {420, 1, 0.5f, 0xFFFF00}, {200, 0, 0.5f, 0x808080}};
    for (const auto& c : cases) {
        Color got = hsl(c.h, c.s, c.l);
        Color want = rgb(c.hex);
        EXPECT_NEAR(got.r, want.r, 0.003f) << c.h;
        EXPECT_NEAR(got.g, want.g, 0.003f) << c.h;
        EXPECT_NEAR(got.b, want.b, 0.003f) << c.h;
    }
}

TEST(ArtPattern, PatternsRepeatWithTheirPeriod) {
    Canvas dots(40, 40);
    dots.fill(shape::dot_grid(10, 2), solid(rgb(0xFFFFFF)));
    // Dots centred on the canvas border are cut: each axis holds two halves and three whole dots,
    // which add up to 4 by 4 discs of area 4 pi.
    EXPECT_NEAR(total_alpha(dots), 16 * kPi * 4, 16 * kPi * 4 * 0.05);
    EXPECT_FLOAT_EQ(dots.pixel(5, 5).a, 0.0f);

    Canvas lines(40, 40);
    lines.fill(shape::stripes(0, 10, 4), solid(rgb(0xFFFFFF)));  // horizontal bands, 4 of every 10 rows
    // The bands at y = 0 and y = 40 show two rows each and the three between show four, 16 rows in
    // all.
    EXPECT_NEAR(total_alpha(lines), 40 * 40 * 0.4, 1.0);
    for (int x : {0, 17, 39}) EXPECT_FLOAT_EQ(lines.pixel(x, 10).a, 1.0f);
    EXPECT_FLOAT_EQ(lines.pixel(3, 5).a, 0.0f);
}

TEST(ArtCanvas, ExportsStraightBytesAndDithersOnlyInBetweenLevels) {
    Canvas canvas(8, 8);
    canvas.fill(shape::rect(0, 0, 4, 8), solid(rgb(0x406080)));
    // 0.5 * 255 = 127.5 falls midway between two levels, whereas the left half sits on exact
    // levels that dithering must leave alone.
    canvas.fill(shape::rect(4, 0, 4, 8), solid(Color{0.5f, 0.5f, 0.5f, 1}));
    for (bool dither : {false, true}) {
        RgbaImage image = canvas.to_image(dither);
        ASSERT_EQ(image.width, 8);
        ASSERT_EQ(image.height, 8);
        ASSERT_EQ(image.pixels.size(), 8u * 8u * 4u);
        EXPECT_EQ(image.pixels[0], 0x40);
        EXPECT_EQ(image.pixels[1], 0x60);
        EXPECT_EQ(image.pixels[2], 0x80);
        EXPECT_EQ(image.pixels[3], 0xFF);
        double sum = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 4; x < 8; ++x) sum += image.pixels[static_cast<std::size_t>(y * 8 + x) * 4];
        // Plain rounding gives 128 everywhere. The 4 by 8 area holds two whole dither tiles, and
        // half of the offsets reach 128, so the mean is 127.5.
        EXPECT_NEAR(sum / 32, dither ? 127.5 : 128.0, 0.01) << dither;
    }
}

}  // namespace
}  // namespace orvel::art
