// Picture decoding for every image the program shows, and the PNG writer used by generators/tests.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4, straight alpha, rows top to bottom

    // Not empty, and the pixels are as many as the sides say.
    bool consistent() const {
        return width > 0 && height > 0 &&
               pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    }
};

struct ImageSize {
    int width = 0;
    int height = 0;
    bool operator==(const ImageSize&) const = default;
};

// The size at which a picture still covers a box of box_width x box_height pixels at a uniform
// scale, centre-cropped: never larger than the picture itself.
ImageSize cover_size(ImageSize image, float box_width, float box_height);

// Area-average reduction to `to` (each side at most the picture's own; a larger size leaves it as it
// is): every output pixel is the alpha-weighted mean of the input pixels it covers, so fine detail
// blends instead of aliasing.
RgbaImage shrink(const RgbaImage& image, ImageSize to);

// Pictures declaring more pixels than this, or a side longer than MAX_IMAGE_SIDE, are refused
// before any pixel memory is allocated.
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 64ull * 1000 * 1000;
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 16384;

// Recognises the format from the content alone (PNG, JPEG or WebP; anything else fails) and
// converts to 8-bit RGBA, upright as the picture's own orientation tag asks.
std::optional<RgbaImage> decode_image(std::span<const std::uint8_t> bytes);

// A picture decoded for a box of box_width x box_height pixels: where the decoder can reduce while
// decoding (JPEG in halves down to an eighth, opaque WebP to any size), `image` is the smallest such
// reduction that still covers cover_size(full, box); otherwise it is the whole picture. `full` is
// the picture's own upright size either way.
struct DecodedImage {
    RgbaImage image;
    ImageSize full;
};
std::optional<DecodedImage> decode_image(std::span<const std::uint8_t> bytes, float box_width, float box_height);

// Encodes RGBA pixels as a PNG file. Empty on failure.
std::vector<std::uint8_t> encode_png(const RgbaImage& image);

// Lenient base64: standard and URL-safe alphabets (even mixed); "=", CR and LF skipped anywhere;
// any other byte fails; leftover bits are dropped.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Standard base64 with "=" padding. A non-zero `line_length` breaks the text into lines of that many
// characters joined by `line_break`, as mail-style encoders (and many payment back ends) hand it out.
std::string encode_base64(std::span<const std::uint8_t> bytes, std::size_t line_length = 0,
                          std::string_view line_break = "\r\n");

// The picture bytes of a payment QR string: everything after the first "," decoded as base64.
std::optional<std::vector<std::uint8_t>> qr_bytes(std::string_view qr);

}  // namespace orvel
