// What every picture decoder must hold for any input, shared by the format fuzzers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "image/image.hpp"

namespace orvel::fuzz {

inline void require(bool holds) {
    if (!holds) __builtin_trap();
}

inline void require_within_limits(const RgbaImage& image) {
    require(image.width > 0 && image.height > 0);
    require(static_cast<std::uint32_t>(image.width) <= MAX_IMAGE_SIDE);
    require(static_cast<std::uint32_t>(image.height) <= MAX_IMAGE_SIDE);
    const auto pixels = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
    require(pixels <= MAX_IMAGE_PIXELS);
    require(image.pixels.size() == pixels * 4);
}

// `bytes` with `start` written over its first bytes, so mutations reach the decoder of one
// format; the box for the reduced read comes from the input too.
inline void check_picture(std::span<const std::uint8_t> input, std::initializer_list<std::uint8_t> start) {
    std::vector<std::uint8_t> bytes(input.begin(), input.end());
    std::size_t i = 0;
    for (std::uint8_t b : start) {
        if (i < bytes.size()) bytes[i] = b;
        ++i;
    }
    const auto whole = decode_image(bytes);
    const float box_width = bytes.size() > 20 ? 1.0f + bytes[bytes.size() - 1] % 64 : 16.0f;
    const float box_height = bytes.size() > 20 ? 1.0f + bytes[bytes.size() - 2] % 64 : 16.0f;
    const auto reduced = decode_image(bytes, box_width, box_height);
    // Both reads see the same header and the same data: they agree on whether it is a picture.
    require(whole.has_value() == reduced.has_value());
    if (!whole) return;
    require_within_limits(*whole);
    require_within_limits(reduced->image);
    require(reduced->full == (ImageSize{whole->width, whole->height}));
    // A reduction never goes below what covers the box, nor above the whole picture.
    const ImageSize cover = cover_size(reduced->full, box_width, box_height);
    require(reduced->image.width >= cover.width && reduced->image.height >= cover.height);
    require(reduced->image.width <= whole->width && reduced->image.height <= whole->height);
}

}  // namespace orvel::fuzz
