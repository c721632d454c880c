// JPEG and WebP writers for the demo service, the tests and the fuzzers' seeds: pictures in the
// forms web shops serve, made here rather than downloaded. The client itself never writes these.
#pragma once
#include <cstdint>
#include <vector>

#include "image/image.hpp"

namespace orvel {

struct JpegOptions {
    enum class Colour { Rgb, Grey, Cmyk, Ycck };
    int quality = 90;
    bool progressive = false;
    Colour colour = Colour::Rgb;
    int orientation = 0;  // 1-8 writes an EXIF segment with that orientation; 0 writes none
};

// Alpha is dropped. CMYK and YCCK are written with Adobe's marker and inverted values, as
// Photoshop does; the inks are a plain complement of the colour with black pulled out.
std::vector<std::uint8_t> encode_jpeg(const RgbaImage& image, const JpegOptions& options = {});

// The EXIF segment (APP1 contents) that marks a picture with an orientation.
std::vector<std::uint8_t> exif_segment(int orientation, bool little_endian = false);

// Lossy (quality 0-100) or lossless; alpha is kept either way. Empty on failure.
std::vector<std::uint8_t> encode_webp(const RgbaImage& image, bool lossless, float quality = 80.0f);

// An animation of equally sized frames, each shown for `frame_ms`. Empty on failure.
std::vector<std::uint8_t> encode_animated_webp(const std::vector<RgbaImage>& frames, int frame_ms, bool lossless);

}  // namespace orvel
