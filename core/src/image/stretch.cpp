#include "image/stretch.hpp"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

int power_of_two_at_least(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

// Where output index `o` of `to` samples an axis of `from` pixels: the pixel before, its weight's
// complement, and the pixel after (pixel centres line up with the edges of both sizes).
struct Tap {
    int lo = 0;
    int hi = 0;
    float t = 0;
};

std::vector<Tap> taps(int from, int to) {
    std::vector<Tap> out(static_cast<std::size_t>(to));
    const double scale = static_cast<double>(from) / to;
    for (int o = 0; o < to; ++o) {
        const double at = std::clamp((o + 0.5) * scale - 0.5, 0.0, static_cast<double>(from - 1));
        Tap& tap = out[static_cast<std::size_t>(o)];
        tap.lo = static_cast<int>(std::floor(at));
        tap.hi = std::min(tap.lo + 1, from - 1);
        tap.t = static_cast<float>(at - tap.lo);
    }
    return out;
}

RgbaImage grow(const RgbaImage& image, ImageSize to) {
    const auto xs = taps(image.width, to.width);
    const auto ys = taps(image.height, to.height);
    RgbaImage result{to.width, to.height, std::vector<std::uint8_t>(static_cast<std::size_t>(to.width) * to.height * 4)};
    const auto at = [&](int x, int y) { return image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4; };
    std::uint8_t* out = result.pixels.data();
    for (const Tap& ty : ys) {
        for (const Tap& tx : xs) {
            const std::uint8_t* p[4] = {at(tx.lo, ty.lo), at(tx.hi, ty.lo), at(tx.lo, ty.hi), at(tx.hi, ty.hi)};
            const float w[4] = {(1 - tx.t) * (1 - ty.t), tx.t * (1 - ty.t), (1 - tx.t) * ty.t, tx.t * ty.t};
            float r = 0, g = 0, b = 0, a = 0;
            for (int k = 0; k < 4; ++k) {
                const float wa = w[k] * p[k][3];
                r += wa * p[k][0];
                g += wa * p[k][1];
                b += wa * p[k][2];
                a += wa;
            }
            if (a > 0) {
                out[0] = static_cast<std::uint8_t>(std::lround(r / a));
                out[1] = static_cast<std::uint8_t>(std::lround(g / a));
                out[2] = static_cast<std::uint8_t>(std::lround(b / a));
            } else {
                out[0] = out[1] = out[2] = 0;
            }
            out[3] = static_cast<std::uint8_t>(std::lround(std::min(a, 255.0f)));
            out += 4;
        }
    }
    return result;
}

}  // namespace

ImageSize texture_size_for(ImageSize image, bool any_size, int max_side) {
    const auto side = [&](int length) {
        const int wanted = any_size ? length : power_of_two_at_least(length);
        // A cap that is not a power of two is never reported by OpenGL, but stay within it anyway.
        return std::clamp(wanted, 1, std::max(1, max_side));
    };
    return {side(image.width), side(image.height)};
}

RgbaImage stretch(const RgbaImage& image, ImageSize to) {
    if (image.width <= 0 || image.height <= 0 || to.width <= 0 || to.height <= 0) return image;
    if (to.width == image.width && to.height == image.height) return image;
    // Shrink first where a side gets smaller, so no input pixel is skipped; then grow.
    const ImageSize narrowed{std::min(to.width, image.width), std::min(to.height, image.height)};
    const RgbaImage reduced = shrink(image, narrowed);
    if (narrowed == to) return reduced;
    return grow(reduced, to);
}

}  // namespace orvel
