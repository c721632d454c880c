#include "artwork/logo.hpp"

#include "artwork/canvas.hpp"

namespace orvel::art {

namespace {

constexpr std::uint32_t kAccent = 0x2ECE96;
constexpr std::uint32_t kAccentLight = 0x42DCA8;
constexpr std::uint32_t kPlateTop = 0x1C1F26;
constexpr std::uint32_t kPlateBottom = 0x14161B;
constexpr float kKeyScale = 1.14f;

// The key lying flat, head on the left, teeth hanging down, in 256-unit coordinates.
Shape flat_key(float k) {
    Shape head = shape::subtract(shape::circle({82 * k, 128 * k}, 42 * k), shape::circle({82 * k, 128 * k}, 16 * k));
    Shape shaft = shape::rect(110 * k, 115 * k, 104 * k, 26 * k, 6 * k);
    Shape near_tooth = shape::rect(160 * k, 128 * k, 18 * k, 34 * k, 4 * k);
    Shape far_tooth = shape::rect(194 * k, 128 * k, 20 * k, 44 * k, 5 * k);
    return shape::unite(shape::unite(head, shaft), shape::unite(near_tooth, far_tooth));
}

}  // namespace

RgbaImage draw_logo(int size) {
    float k = static_cast<float>(size) / kLogoSize;
    float side = 256 * k;
    Canvas canvas(size, size);

    Shape plate = shape::rect(0, 0, side, side, 58 * k);
    canvas.fill(plate, linear_gradient({0, 0}, {0, side}, {{0, rgb(kPlateTop)}, {1, rgb(kPlateBottom)}}));
    // A faint green light behind the key and a hairline rim give the plate depth on dark bars.
    canvas.fill(plate, radial_gradient({128 * k, 118 * k}, 150 * k,
                                       {{0, rgb(kAccent, 0.16f)}, {1, rgb(kAccent, 0.0f)}}));
    if (size >= 64) {
        Shape rim = shape::subtract(plate, shape::rect(1.5f * k, 1.5f * k, side - 3 * k, side - 3 * k, 56.5f * k));
        canvas.fill(rim, solid(rgb(0xFFFFFF, 0.07f)));
    }

    // Turned 45 degrees about the centre (head to the upper left), nudged so the whole silhouette
    // sits in the middle of the plate, and enlarged so that it still reads at 24 pixels.
    Shape key = shape::scale(shape::translate(shape::rotate(flat_key(k), {128 * k, 128 * k}, 45), 4 * k, -8 * k),
                             {128 * k, 128 * k}, kKeyScale);
    if (size >= 64) canvas.fill(shape::translate(key, 0, 5 * k), solid(rgb(0x000000, 0.35f)), 10 * k);
    canvas.fill(key, linear_gradient({60 * k, 50 * k}, {200 * k, 210 * k},
                                     {{0, rgb(kAccentLight)}, {0.55f, rgb(kAccent)}, {1, rgb(0x27B886)}}));
    return canvas.to_image();
}

}  // namespace orvel::art
