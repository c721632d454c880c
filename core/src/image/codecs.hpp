// The decoders behind decode_image, one per format, and what they share. Only decode.cpp and the
// codecs themselves include this.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "image/image.hpp"

namespace orvel::codecs {

// The header alone decides: a picture too large to show is refused before its pixels exist.
inline bool acceptable_size(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return false;
    if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) return false;
    return width * height <= MAX_IMAGE_PIXELS;
}

// The box a picture is drawn in, in pixels; zero sides ask for the whole picture.
struct Box {
    float width = 0.0f;
    float height = 0.0f;
    bool whole() const { return !(width > 0.0f) || !(height > 0.0f); }
};

bool is_png(std::span<const std::uint8_t> bytes);
bool is_jpeg(std::span<const std::uint8_t> bytes);
bool is_webp(std::span<const std::uint8_t> bytes);

// Each decoder is handed only bytes its is_* above has recognised, and runs where running out of
// memory is caught (decode_image).
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);
std::optional<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes, Box box);
std::optional<DecodedImage> decode_webp(std::span<const std::uint8_t> bytes, Box box);

// The EXIF orientation (1-8) in a JPEG APP1 segment's contents, or 1 when there is none or the
// segment is not well formed.
int exif_orientation(std::span<const std::uint8_t> app1);

// The picture turned upright for an EXIF orientation; 5-8 swap width and height.
RgbaImage apply_orientation(RgbaImage image, int orientation);

}  // namespace orvel::codecs
