#include <png.h>

#include <cstring>
#include <limits>
#include <new>

#include "image/codecs.hpp"

namespace orvel {

namespace {

constexpr std::size_t PNG_SIGNATURE_BYTES = 8;

// Owns the libpng state behind a png_image for every exit path, early refusals included.
class PngImage {
public:
    PngImage() {
        std::memset(&image_, 0, sizeof image_);
        image_.version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(&image_); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;

    png_image* get() { return &image_; }
    png_image* operator->() { return &image_; }

private:
    png_image image_;
};

// libpng sets aside and clears a buffer as long as a text chunk claims to be before it notices that
// the data ends sooner: 50 bytes claiming 1.9 GB cost that much memory and seconds of time. A chunk
// before IEND that runs past the end can never be read whole, so such a file is refused up front.
bool chunks_fit(std::span<const std::uint8_t> bytes) {
    std::size_t at = PNG_SIGNATURE_BYTES;
    while (bytes.size() - at >= 8) {
        const std::size_t length = (std::size_t{bytes[at]} << 24) | (std::size_t{bytes[at + 1]} << 16) |
                                   (std::size_t{bytes[at + 2]} << 8) | std::size_t{bytes[at + 3]};
        if (std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0) return true;
        if (bytes.size() - at < 12 || length > bytes.size() - at - 12) return false;
        at += 12 + length;
    }
    return true;
}

}  // namespace

bool codecs::is_png(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= PNG_SIGNATURE_BYTES && png_sig_cmp(bytes.data(), 0, PNG_SIGNATURE_BYTES) == 0;
}

std::optional<RgbaImage> codecs::decode_png(std::span<const std::uint8_t> bytes) {
    if (!chunks_fit(bytes)) return std::nullopt;
    PngImage png;
    if (png_image_begin_read_from_memory(png.get(), bytes.data(), bytes.size()) == 0) return std::nullopt;
    if (!codecs::acceptable_size(png->width, png->height)) return std::nullopt;
    // A 16-bit file without colour-space chunks is nearly always sRGB data; reading it as
    // linear light would wash every such picture out.
    png->flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    png->format = PNG_FORMAT_RGBA;

    RgbaImage out;
    out.width = static_cast<int>(png->width);
    out.height = static_cast<int>(png->height);
    out.pixels.resize(std::size_t{png->width} * png->height * 4);
    if (png_image_finish_read(png.get(), nullptr, out.pixels.data(), 0, nullptr) == 0) return std::nullopt;
    return out;
}

std::vector<std::uint8_t> encode_png(const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0) return {};
    const auto width = static_cast<std::uint64_t>(image.width);
    const auto height = static_cast<std::uint64_t>(image.height);
    if (width * 4 > static_cast<std::uint64_t>(std::numeric_limits<png_int_32>::max())) return {};
    if (image.pixels.size() != width * height * 4) return {};
    try {
        PngImage png;
        png->width = static_cast<png_uint_32>(width);
        png->height = static_cast<png_uint_32>(height);
        png->format = PNG_FORMAT_RGBA;

        png_alloc_size_t size = 0;
        if (png_image_write_get_memory_size(*png.get(), size, 0, image.pixels.data(), 0, nullptr) == 0)
            return {};
        std::vector<std::uint8_t> out(size);
        if (png_image_write_to_memory(png.get(), out.data(), &size, 0, image.pixels.data(), 0, nullptr) == 0)
            return {};
        out.resize(size);
        return out;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace orvel
