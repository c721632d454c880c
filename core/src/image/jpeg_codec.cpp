// JPEG through libjpeg(-turbo). libjpeg reports a fatal error by calling back, and that callback
// must not return: it longjmps to the stage that called into libjpeg. Every such stage below is a
// function whose frame holds only plain pointers, so the jump skips no destructor; the C++ objects
// (the decoder state's owner, the pixel buffer) live in the caller, which the jump never crosses.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

#include <jerror.h>
#include <jpeglib.h>

#include "image/codecs.hpp"

namespace orvel::codecs {

namespace {

// Far above what any encoder writes (a progressive file has about ten scans), and low enough that
// a file made of nothing but tiny scans cannot keep the window thread busy for seconds.
constexpr int MAX_SCANS = 256;

struct JpegSession {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
};

JpegSession* session_of(j_common_ptr info) { return static_cast<JpegSession*>(info->client_data); }

[[noreturn]] void fail(j_common_ptr info) { std::longjmp(session_of(info)->jump, 1); }

// Warnings mean damaged data that libjpeg would paper over with grey: such a picture fails instead
// of being drawn half. Bytes between segments are the one harmless warning, common in files that
// browsers show.
void on_message(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code != JWRN_EXTRANEOUS_DATA) fail(info);
}

void no_output(j_common_ptr) {}

void count_scans(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > MAX_SCANS) fail(info);
}

// Owns the decompressor for every exit path; jpeg_destroy on a struct that was never fully created
// is safe because the struct starts zeroed.
class JpegDecoder {
public:
    JpegDecoder() {
        std::memset(&s_, 0, sizeof s_);
        s_.info.err = jpeg_std_error(&s_.errors);
        s_.errors.error_exit = fail;
        s_.errors.emit_message = on_message;
        s_.errors.output_message = no_output;
        s_.progress.progress_monitor = count_scans;
        s_.info.client_data = &s_;
    }
    ~JpegDecoder() { jpeg_destroy_decompress(&s_.info); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    JpegSession* get() { return &s_; }
    jpeg_decompress_struct& info() { return s_.info; }

private:
    JpegSession s_;
};

bool read_header(JpegSession* s, const unsigned char* data, unsigned long size) {
    if (setjmp(s->jump)) return false;
    jpeg_create_decompress(&s->info);
    s->info.progress = &s->progress;
    jpeg_mem_src(&s->info, data, size);
    jpeg_save_markers(&s->info, JPEG_APP0 + 1, 0xFFFF);
    return jpeg_read_header(&s->info, TRUE) == JPEG_HEADER_OK;
}

bool start(JpegSession* s) {
    if (setjmp(s->jump)) return false;
    return jpeg_start_decompress(&s->info) == TRUE;
}

bool read_rows(JpegSession* s, unsigned char* pixels, std::size_t stride) {
    if (setjmp(s->jump)) return false;
    while (s->info.output_scanline < s->info.output_height) {
        JSAMPROW row = pixels + s->info.output_scanline * stride;
        if (jpeg_read_scanlines(&s->info, &row, 1) != 1) return false;
    }
    return true;
}

int orientation_of(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 1) {
            const int orientation = exif_orientation({m->data, m->data_length});
            if (orientation != 1) return orientation;
        }
    return 1;
}

// The largest reduction of 1/2, 1/4 or 1/8 whose output (libjpeg rounds each side up) still
// covers the wanted size.
unsigned int reduction_for(unsigned int width, unsigned int height, ImageSize wanted) {
    unsigned int denominator = 1;
    for (unsigned int d : {2u, 4u, 8u}) {
        const auto side = [d](unsigned int length) { return static_cast<int>((length + d - 1) / d); };
        if (side(width) >= wanted.width && side(height) >= wanted.height) denominator = d;
    }
    return denominator;
}

// CMYK as browsers read it: the values are inverted (255 means no ink), the way Adobe's programs
// write them and libjpeg passes them on; each colour is its ink's complement times black's.
void cmyk_to_rgba(std::uint8_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, pixels += 4) {
        const unsigned int k = pixels[3];
        for (int c = 0; c < 3; ++c) pixels[c] = static_cast<std::uint8_t>((pixels[c] * k + 127) / 255);
        pixels[3] = 255;
    }
}

}  // namespace

bool is_jpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::optional<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes, Box box) {
    if (bytes.size() > std::numeric_limits<unsigned long>::max()) return std::nullopt;
    JpegDecoder decoder;
    jpeg_decompress_struct& info = decoder.info();
    if (!read_header(decoder.get(), bytes.data(), static_cast<unsigned long>(bytes.size()))) return std::nullopt;
    if (!acceptable_size(info.image_width, info.image_height)) return std::nullopt;

    const int orientation = orientation_of(info);
    const bool swapped = orientation >= 5;
    const int width = static_cast<int>(info.image_width), height = static_cast<int>(info.image_height);
    const ImageSize full = swapped ? ImageSize{height, width} : ImageSize{width, height};
    if (!box.whole()) {
        const ImageSize upright = cover_size(full, box.width, box.height);
        const ImageSize wanted = swapped ? ImageSize{upright.height, upright.width} : upright;
        info.scale_num = 1;
        info.scale_denom = reduction_for(info.image_width, info.image_height, wanted);
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    info.dct_method = JDCT_ISLOW;
    if (!start(decoder.get())) return std::nullopt;
    if (info.output_components != 4) return std::nullopt;

    RgbaImage image;
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    const std::size_t stride = std::size_t{info.output_width} * 4;
    image.pixels.resize(stride * info.output_height);
    if (!read_rows(decoder.get(), image.pixels.data(), stride)) return std::nullopt;
    if (cmyk) cmyk_to_rgba(image.pixels.data(), std::size_t{info.output_width} * info.output_height);
    return DecodedImage{apply_orientation(std::move(image), orientation), full};
}

}  // namespace orvel::codecs
