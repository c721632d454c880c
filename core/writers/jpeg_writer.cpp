/*
 * Turns RGBA pixels into a JPEG in memory through libjpeg. encode_jpeg packs the picture into rows
 * of the layout libjpeg is to read, builds the optional EXIF segment and passes both to compress,
 * which runs the library's calls in the order they demand. An error inside libjpeg jumps from fail
 * back into compress, so encode_jpeg owns the Compressor and cleans it up whether or not
 * compression succeeded.
 */
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "image_writers.hpp"

namespace orvel {

namespace {

struct Compressor {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    unsigned char* out;
    unsigned long out_size;
};

// libjpeg requires that error_exit never returns, and its default one ends the process.
// client_data leads back to the Compressor that holds the jump target.
[[noreturn]] void fail(j_common_ptr info) { std::longjmp(static_cast<Compressor*>(info->client_data)->jump, 1); }

// Only plain pointers live in this frame, so the longjmp out of libjpeg skips no destructor.
bool compress(Compressor* c, const std::uint8_t* rows, int width, int height, int components, J_COLOR_SPACE in,
              J_COLOR_SPACE stored, const JpegOptions* options, const std::uint8_t* exif, unsigned int exif_size) {
    // Zero on the first pass; a later error in any call below lands here again with 1 and becomes
    // false.
    if (setjmp(c->jump)) return false;
    jpeg_create_compress(&c->info);
    jpeg_mem_dest(&c->info, &c->out, &c->out_size);
    c->info.image_width = static_cast<JDIMENSION>(width);
    c->info.image_height = static_cast<JDIMENSION>(height);
    c->info.input_components = components;
    c->info.in_color_space = in;
    // The defaults are derived from in_color_space, so that is set first. They also pick a stored
    // colour space, which the next call replaces.
    jpeg_set_defaults(&c->info);
    jpeg_set_colorspace(&c->info, stored);
    jpeg_set_quality(&c->info, options->quality, TRUE);
    // The scan script depends on the stored colour space and must follow it.
    if (options->progressive) jpeg_simple_progression(&c->info);
    jpeg_start_compress(&c->info, TRUE);
    // libjpeg takes extra markers only between the start and the first scanline.
    if (exif_size > 0) jpeg_write_marker(&c->info, JPEG_APP0 + 1, exif, exif_size);
    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
    while (c->info.next_scanline < c->info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows + c->info.next_scanline * stride);
        jpeg_write_scanlines(&c->info, &row, 1);
    }
    // Flushes the last data; out and out_size describe the whole file only after this.
    jpeg_finish_compress(&c->info);
    return true;
}

void put16(std::vector<std::uint8_t>& out, unsigned int v, bool little) {
    if (little) {
        out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    } else {
        out.insert(out.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    }
}

// The halves follow the byte order too: 8 becomes 00 00 00 08, or 08 00 00 00 when little.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v, bool little) {
    put16(out, little ? v & 0xFFFF : v >> 16, little);
    put16(out, little ? v >> 16 : v & 0xFFFF, little);
}

}  // namespace

std::vector<std::uint8_t> exif_segment(int orientation, bool little) {
    std::vector<std::uint8_t> out{'E', 'x', 'i', 'f', 0, 0};
    out.insert(out.end(), little ? std::initializer_list<std::uint8_t>{'I', 'I'} : std::initializer_list<std::uint8_t>{'M', 'M'});
    put16(out, 42, little);
    // Offsets count from the byte order mark, not from "Exif": two bytes of mark, two of 42 and
    // four of this offset make 8.
    put32(out, 8, little);  // IFD0 right after the header
    put16(out, 1, little);  // one entry
    put16(out, 0x0112, little);
    put16(out, 3, little);  // SHORT
    put32(out, 1, little);
    // A SHORT sits at the front of its four-byte field in either order: 6 is 00 06 00 00, or 06 00
    // 00 00 when little.
    put16(out, static_cast<unsigned int>(orientation), little);
    put16(out, 0, little);  // the value field's unused half
    put32(out, 0, little);  // no next IFD
    return out;
}

std::vector<std::uint8_t> encode_jpeg(const RgbaImage& image, const JpegOptions& options) {
    if (!image.consistent()) return {};
    const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);

    std::vector<std::uint8_t> rows;
    int components = 3;
    J_COLOR_SPACE in = JCS_RGB, stored = JCS_YCbCr;
    switch (options.colour) {
        case JpegOptions::Colour::Rgb:
            for (std::size_t i = 0; i < count; ++i) rows.insert(rows.end(), &image.pixels[i * 4], &image.pixels[i * 4] + 3);
            break;
        case JpegOptions::Colour::Grey:
            components = 1;
            in = stored = JCS_GRAYSCALE;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t* p = &image.pixels[i * 4];
                // The weights add up to 1000 and the 500 rounds to nearest: pure red gives 76745 /
                // 1000 = 76.
                rows.push_back(static_cast<std::uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114 + 500) / 1000));
            }
            break;
        case JpegOptions::Colour::Cmyk:
        case JpegOptions::Colour::Ycck:
            components = 4;
            in = JCS_CMYK;
            // Both variants feed libjpeg the same CMYK rows; for YCCK it converts them itself.
            stored = options.colour == JpegOptions::Colour::Cmyk ? JCS_CMYK : JCS_YCCK;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t* p = &image.pixels[i * 4];
                // For 200, 100, 50 black is 55 and the inks are 0, 127 and 191, stored as 255,
                // 128, 64 and 200. Pure black would divide by zero, hence the check below.
                const int black = 255 - std::max({p[0], p[1], p[2]});
                for (int c = 0; c < 3; ++c) {
                    const int ink = black == 255 ? 0 : (255 - p[c] - black) * 255 / (255 - black);
                    rows.push_back(static_cast<std::uint8_t>(255 - ink));  // inverted, as Adobe stores it
                }
                rows.push_back(static_cast<std::uint8_t>(255 - black));
            }
            break;
    }
    const std::vector<std::uint8_t> exif =
        options.orientation > 0 ? exif_segment(options.orientation) : std::vector<std::uint8_t>{};

    Compressor c;
    // A null out makes jpeg_mem_dest allocate the buffer itself.
    std::memset(&c, 0, sizeof c);
    c.info.err = jpeg_std_error(&c.errors);
    c.errors.error_exit = fail;
    c.info.client_data = &c;
    const bool ok = compress(&c, rows.data(), image.width, image.height, components, in, stored, &options, exif.data(),
                             static_cast<unsigned int>(exif.size()));
    jpeg_destroy_compress(&c.info);
    std::vector<std::uint8_t> out;
    if (ok && c.out != nullptr) out.assign(c.out, c.out + c.out_size);
    // libjpeg allocated the buffer with malloc, so it is released with free, after the copy.
    std::free(c.out);
    return out;
}

}  // namespace orvel
