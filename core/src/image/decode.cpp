/*
 * Picks a decoder by looking at the bytes themselves and turns running out of memory into an empty
 * result. Both public overloads go through the one dispatch; without a box the zero sides ask for
 * the whole picture.
 */
#include <new>

#include "image/codecs.hpp"

namespace orvel {

namespace {

std::optional<DecodedImage> dispatch(std::span<const std::uint8_t> bytes, codecs::Box box) {
    try {
        if (codecs::is_png(bytes)) {
            auto image = codecs::decode_png(bytes);
            if (!image) return std::nullopt;
            // The box plays no part for a PNG, so its full size is the decoded one.
            const ImageSize full{image->width, image->height};
            return DecodedImage{std::move(*image), full};
        }
        if (codecs::is_jpeg(bytes)) return codecs::decode_jpeg(bytes, box);
        if (codecs::is_webp(bytes)) return codecs::decode_webp(bytes, box);
    } catch (const std::bad_alloc&) {
    }
    return std::nullopt;
}

}  // namespace

std::optional<RgbaImage> decode_image(std::span<const std::uint8_t> bytes) {
    auto decoded = dispatch(bytes, {});
    if (!decoded) return std::nullopt;
    return std::move(decoded->image);
}

std::optional<DecodedImage> decode_image(std::span<const std::uint8_t> bytes, float box_width, float box_height) {
    return dispatch(bytes, {box_width, box_height});
}

}  // namespace orvel
