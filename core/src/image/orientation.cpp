/*
 * Finds the orientation value in a JPEG's EXIF segment and rearranges decoded pixels so the
 * picture stands upright. The two steps share no state: decode_jpeg asks exif_orientation for the
 * value before decompressing and hands it to apply_orientation with the finished pixels. A
 * malformed segment yields 1, which leaves the pixels as they are, so a bad tag never fails the
 * picture.
 */
#include <cstring>

#include "image/codecs.hpp"

namespace orvel::codecs {

namespace {

constexpr std::uint16_t ORIENTATION_TAG = 0x0112;
constexpr std::uint16_t TYPE_SHORT = 3;

// Reads TIFF integers in the byte order the segment declares; every read is checked against the
// segment's end, since the offsets inside come from the file.
struct TiffReader {
    std::span<const std::uint8_t> tiff;
    bool little = false;

    // Subtracting instead of adding keeps a huge `at` from wrapping round: with 10 bytes, at 8 and
    // length 4, 4 <= 2 fails.
    bool has(std::size_t at, std::size_t length) const { return at <= tiff.size() && length <= tiff.size() - at; }
    // Neither u16 nor u32 checks bounds itself; has() must cover the bytes first.
    std::uint16_t u16(std::size_t at) const {
        return little ? static_cast<std::uint16_t>(tiff[at] | tiff[at + 1] << 8)
                      : static_cast<std::uint16_t>(tiff[at] << 8 | tiff[at + 1]);
    }
    std::uint32_t u32(std::size_t at) const {
        const std::uint32_t a = tiff[at], b = tiff[at + 1], c = tiff[at + 2], d = tiff[at + 3];
        return little ? (d << 24 | c << 16 | b << 8 | a) : (a << 24 | b << 16 | c << 8 | d);
    }
};

}  // namespace

int exif_orientation(std::span<const std::uint8_t> app1) {
    static constexpr std::uint8_t EXIF_ID[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (app1.size() < sizeof EXIF_ID || std::memcmp(app1.data(), EXIF_ID, sizeof EXIF_ID) != 0) return 1;
    // Offsets in the segment count from the byte-order mark, so dropping the identifier lets them
    // index `tiff` directly.
    TiffReader r{app1.subspan(sizeof EXIF_ID)};
    if (!r.has(0, 8)) return 1;
    if (r.tiff[0] == 'I' && r.tiff[1] == 'I') {
        r.little = true;
    } else if (!(r.tiff[0] == 'M' && r.tiff[1] == 'M')) {
        return 1;
    }
    if (r.u16(2) != 42) return 1;
    const std::size_t ifd = r.u32(4);
    if (!r.has(ifd, 2)) return 1;
    const std::size_t entries = r.u16(ifd);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = ifd + 2 + i * 12;
        if (!r.has(entry, 12)) return 1;
        if (r.u16(entry) != ORIENTATION_TAG) continue;
        if (r.u16(entry + 2) != TYPE_SHORT || r.u32(entry + 4) != 1) return 1;
        // A single SHORT fills the first two bytes of the four-byte value field in either byte
        // order.
        const int value = r.u16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

RgbaImage apply_orientation(RgbaImage image, int orientation) {
    if (orientation < 2 || orientation > 8) return image;
    const int w = image.width, h = image.height;
    const bool swapped = orientation >= 5;
    RgbaImage out{swapped ? h : w, swapped ? w : h, std::vector<std::uint8_t>(image.pixels.size())};
    for (int dy = 0; dy < out.height; ++dy) {
        for (int dx = 0; dx < out.width; ++dx) {
            // Each output pixel looks up its source. For orientation 6 and a 4x3 input, output
            // (0,0) takes source (0,2), the bottom left corner: a clockwise quarter turn.
            int sx = dx, sy = dy;
            switch (orientation) {
                case 2: sx = w - 1 - dx; break;
                case 3: sx = w - 1 - dx; sy = h - 1 - dy; break;
                case 4: sy = h - 1 - dy; break;
                case 5: sx = dy; sy = dx; break;
                case 6: sx = dy; sy = h - 1 - dx; break;
                case 7: sx = w - 1 - dy; sy = h - 1 - dx; break;
                case 8: sx = w - 1 - dy; sy = dx; break;
                default: break;
            }
            std::memcpy(out.pixels.data() + (static_cast<std::size_t>(dy) * out.width + dx) * 4,
                        image.pixels.data() + (static_cast<std::size_t>(sy) * w + sx) * 4, 4);
        }
    }
    return out;
}

}  // namespace orvel::codecs
