/*
 * Reduces RGBA pictures by averaging the input area under each output pixel. cover_size works out
 * how small a picture may get while still filling a box; shrink does the resampling for whatever
 * size it is given. It computes the weights once per axis with area_spans, then narrows each row
 * into a float buffer and finally blends whole rows of that buffer. Colours stay multiplied by
 * alpha through both passes and are divided back only when the bytes are written.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "image/image.hpp"

namespace orvel {

namespace {

// One output pixel's share of the input along one axis: input index `first`, then `weights.size()`
// consecutive pixels with those weights (summing to 1).
struct Span {
    int first = 0;
    std::vector<float> weights;
};

// Each output pixel covers `scale` input pixels; partly covered input pixels count by their overlap.
std::vector<Span> area_spans(int from, int to) {
    std::vector<Span> spans(static_cast<std::size_t>(to));
    // `to` must be at least 1, which shrink ensures. From 3 to 2 the scale is 1.5, and the weights
    // are 2/3, 1/3 for the first output and 1/3, 2/3 for the second.
    const double scale = static_cast<double>(from) / to;
    for (int o = 0; o < to; ++o) {
        const double begin = o * scale;
        const double end = std::min(static_cast<double>(from), (o + 1) * scale);
        Span& span = spans[static_cast<std::size_t>(o)];
        span.first = static_cast<int>(std::floor(begin));
        // The end is exclusive: an end of 1.5 still touches pixel 1, while an end of exactly 2
        // stops there too.
        const int last = std::min(from - 1, static_cast<int>(std::ceil(end)) - 1);
        for (int i = span.first; i <= last; ++i) {
            const double overlap = std::min(end, i + 1.0) - std::max(begin, static_cast<double>(i));
            // Divided by the actual width, not by `scale`, so the weights sum to 1 even where
            // `end` was clipped.
            span.weights.push_back(static_cast<float>(overlap / (end - begin)));
        }
    }
    return spans;
}

}  // namespace

ImageSize cover_size(ImageSize image, float box_width, float box_height) {
    if (image.width <= 0 || image.height <= 0) return image;
    const double scale = std::max(static_cast<double>(box_width) / image.width, static_cast<double>(box_height) / image.height);
    // Written as a negation so that a NaN scale also returns the picture unchanged.
    if (!(scale < 1.0)) return image;
    // Rounded up, so the box is always covered; the slack keeps float noise from adding a pixel.
    const auto side = [&](int length) { return std::clamp(static_cast<int>(std::ceil(length * scale - 0.01)), 1, length); };
    // A side of 745.2 becomes 746, while 720.001 stays 720.
    return {side(image.width), side(image.height)};
}

RgbaImage shrink(const RgbaImage& image, ImageSize to) {
    if (to.width >= image.width && to.height >= image.height) return image;
    // One side may ask for more than the picture has while the other shrinks; it is held at the
    // input size. The picture must be at least 1 x 1, as std::clamp needs ordered bounds.
    to.width = std::clamp(to.width, 1, image.width);
    to.height = std::clamp(to.height, 1, image.height);
    const auto columns = area_spans(image.width, to.width);
    const auto rows = area_spans(image.height, to.height);

    // Averaged with premultiplied alpha, so transparent pixels lend no colour to their neighbours.
    const std::size_t row_floats = static_cast<std::size_t>(to.width) * 4;
    // Output width but still input height, since the second pass blends full input rows.
    std::vector<float> narrow(row_floats * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* in = image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4;
        float* out = narrow.data() + static_cast<std::size_t>(y) * row_floats;
        for (int x = 0; x < to.width; ++x) {
            const Span& span = columns[static_cast<std::size_t>(x)];
            float r = 0, g = 0, b = 0, a = 0;
            for (std::size_t k = 0; k < span.weights.size(); ++k) {
                const std::uint8_t* p = in + (static_cast<std::size_t>(span.first) + k) * 4;
                const float wa = span.weights[k] * p[3];
                r += wa * p[0];
                g += wa * p[1];
                b += wa * p[2];
                a += wa;
            }
            float* o = out + static_cast<std::size_t>(x) * 4;
            o[0] = r;
            o[1] = g;
            o[2] = b;
            o[3] = a;
        }
    }

    RgbaImage result{to.width, to.height, std::vector<std::uint8_t>(row_floats * static_cast<std::size_t>(to.height))};
    std::vector<float> sum(row_floats);
    for (int y = 0; y < to.height; ++y) {
        const Span& span = rows[static_cast<std::size_t>(y)];
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (std::size_t k = 0; k < span.weights.size(); ++k) {
            const float* in = narrow.data() + (static_cast<std::size_t>(span.first) + k) * row_floats;
            for (std::size_t i = 0; i < row_floats; ++i) sum[i] += span.weights[k] * in[i];
        }
        std::uint8_t* out = result.pixels.data() + static_cast<std::size_t>(y) * row_floats;
        for (std::size_t i = 0; i < row_floats; i += 4) {
            const float a = sum[i + 3];
            if (a <= 0.0f) continue;  // stays fully transparent black
            // Adding 0.5 before the truncating cast rounds to nearest; the clamp keeps 255.5 from
            // overflowing the byte.
            for (int c = 0; c < 3; ++c) out[i + c] = static_cast<std::uint8_t>(std::clamp(sum[i + c] / a + 0.5f, 0.0f, 255.0f));
            out[i + 3] = static_cast<std::uint8_t>(std::clamp(a + 0.5f, 0.0f, 255.0f));
        }
    }
    return result;
}

}  // namespace orvel
