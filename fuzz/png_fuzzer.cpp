// The picture decoder over any downloaded bytes; pictures it accepts survive a round trip.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <zlib.h>

#include "image/image.hpp"

namespace {

void require(bool holds) {
    if (!holds) __builtin_trap();
}

// PNG chunk checksums are zlib's CRC-32.
std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(::crc32(0L, data, static_cast<uInt>(size)));
}

// libpng itself is not instrumented, so the fuzzer cannot see a mutation fail a chunk checksum.
// A second copy with every checksum made right lets changed fields reach the parser proper.
std::vector<std::uint8_t> with_valid_checksums(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    std::size_t at = 8;
    while (at + 12 <= out.size()) {
        const std::size_t length = (std::size_t{out[at]} << 24) | (std::size_t{out[at + 1]} << 16) |
                                   (std::size_t{out[at + 2]} << 8) | out[at + 3];
        if (length > out.size() - at - 12) break;
        const std::uint32_t crc = crc32_of(out.data() + at + 4, length + 4);
        for (int i = 0; i < 4; ++i) out[at + 8 + length + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return out;
}

void check(std::span<const std::uint8_t> bytes) {
    const auto image = orvel::decode_image(bytes);
    if (!image) return;

    require(image->width > 0 && image->height > 0);
    require(static_cast<std::uint32_t>(image->width) <= orvel::MAX_IMAGE_SIDE);
    require(static_cast<std::uint32_t>(image->height) <= orvel::MAX_IMAGE_SIDE);
    const auto pixels = static_cast<std::uint64_t>(image->width) * static_cast<std::uint64_t>(image->height);
    require(pixels <= orvel::MAX_IMAGE_PIXELS);
    require(image->pixels.size() == pixels * 4);

    // Small pictures only: the round trip costs far more than the decode of a tiny file.
    if (pixels <= 64 * 64) {
        const auto again = orvel::decode_image(orvel::encode_png(*image));
        require(again && again->width == image->width && again->height == image->height &&
                again->pixels == image->pixels);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check(bytes);
    if (size > 8) check(with_valid_checksums(bytes));
    return 0;
}
