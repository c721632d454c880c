/*
 * Tests the path a picture takes from text to display: base64 or a data URL becomes bytes, bytes
 * become RGBA pixels, and pixels are shrunk to the size a box needs. The helpers at the top make
 * the input. write_png drives libpng to give complete files, while put_chunk and header_only_png
 * build a file by hand so that its header can declare a size with no pixels behind it. Expected
 * pixels are 8-bit RGBA with straight alpha, four bytes each, row by row. Table-driven tests print
 * the case's name or size on failure.
 */
#include "image/image.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

namespace orvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A PNG file written with libpng's full API, so every colour type and depth can be produced.
struct PngFile {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 8;
    int color_type = PNG_COLOR_TYPE_RGB;
    int interlace = PNG_INTERLACE_NONE;
    // Holds either one entry or `height` entries, each at least as long as a packed line: 3 RGB
    // pixels of 8 bits take 9 bytes, 4 pixels of 2 bits take 1. libpng reads that many bytes
    // through a bare pointer, so a short row would be read past its end.
    std::vector<Bytes> rows;  // packed as PNG stores them; a single row is repeated for every line
    std::vector<png_color> palette;
    // One alpha per palette entry, from index 0. It may be shorter than the palette; entries
    // without a value count as opaque.
    Bytes palette_alpha;
};

// libpng hands over the file in pieces through this callback, so each is appended. The io pointer
// is the `out` that run_png_writer registers with png_set_write_fn.
void append_to_vector(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Only plain pointers live in this frame, so a longjmp out of libpng leaves nothing behind.
bool run_png_writer(png_structp png, png_infop info, const PngFile* file, png_bytepp rows, Bytes* out) {
    // write_png installs no error handler, so libpng reports a fatal error by jumping back here,
    // where setjmp then returns non-zero. This has to come before the calls below, or the jump
    // would have nowhere valid to land.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, append_to_vector, nullptr);
    png_set_IHDR(png, info, file->width, file->height, file->bit_depth, file->color_type, file->interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // IHDR goes in first because libpng checks the palette against the colour type and depth set
    // there.
    if (!file->palette.empty())
        png_set_PLTE(png, info, file->palette.data(), static_cast<int>(file->palette.size()));
    if (!file->palette_alpha.empty())
        png_set_tRNS(png, info, file->palette_alpha.data(), static_cast<int>(file->palette_alpha.size()), nullptr);
    // Writes the chunks that precede the pixels, so palette and transparency must be set by now.
    png_write_info(png, info);
    // Goes over the rows once per interlace pass, so Adam7 files need nothing extra here.
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

Bytes write_png(const PngFile& file) {
    std::vector<png_bytep> row_pointers(file.height);
    // A single stored row serves every line, so an 8000-line picture costs one row of memory. The
    // cast is there because libpng's signature wants non-const rows, though it only reads them.
    for (std::uint32_t y = 0; y < file.height; ++y)
        row_pointers[y] = const_cast<png_bytep>(file.rows[file.rows.size() == 1 ? 0 : y].data());

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    Bytes out;
    // The vectors live in this frame rather than in the one libpng jumps out of, so their
    // destructors still run after an error.
    const bool written = info != nullptr && run_png_writer(png, info, &file, row_pointers.data(), &out);
    // Runs on success and failure alike. It accepts null structs, so a failed creation needs no
    // branch of its own.
    png_destroy_write_struct(&png, &info);
    if (!written) {
        ADD_FAILURE() << "libpng write failed";
        return {};
    }
    return out;
}


// Most significant byte first, as PNG stores integers: 225000 is 0x00036EE8 and goes out as 00 03
// 6E E8.
void put_u32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone, while the CRC covers type and data together, hence the joined
// buffer. An empty IEND still takes 12 bytes: 4 of length, 4 of type and 4 of CRC.
void put_chunk(Bytes& out, std::string_view type, const Bytes& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type.begin(), type.end());
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put_u32(out, static_cast<std::uint32_t>(::crc32(0L, typed.data(), static_cast<uInt>(typed.size()))));  // zlib, as PNG uses
}

// Signature, IHDR (8-bit RGBA) and IEND: a header that is valid in every byte, with no pixels.
Bytes header_only_png(std::uint32_t width, std::uint32_t height) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_u32(ihdr, width);
    put_u32(ihdr, height);
    // IHDR data is exactly 13 bytes: the two 4-byte sides, then depth, colour type, compression,
    // filter and interlace in this order.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    put_chunk(out, "IHDR", ihdr);
    put_chunk(out, "IEND", {});
    return out;
}

// ---------------------------------------------------------------------------------------------

TEST(ImageBase64, DecodesPerTable) {
    struct Case {
        std::string name;
        std::string input;
        // std::nullopt means the text is refused, an empty Bytes that it decoded to nothing: "TW
        // Fu" gives the first, "====" the second.
        std::optional<Bytes> expected;
    };
    // In "+/+/" the values 62, 63, 62, 63 join to the bits 11111011 11111111 10111111, which are
    // FB FF BF. The NUL case passes an explicit length, since the string would otherwise end at
    // "TW" and decode to "M".
    const std::vector<Case> cases = {
        {"empty", "", Bytes{}},
        {"standard", "TWFu", bytes_of("Man")},
        {"padded two", "TWE=", bytes_of("Ma")},
        {"padded one", "TQ==", bytes_of("M")},
        {"unpadded", "TWE", bytes_of("Ma")},
        {"standard 62/63", "+/+/", Bytes{0xFB, 0xFF, 0xBF}},
        {"url-safe 62/63", "-_-_", Bytes{0xFB, 0xFF, 0xBF}},
        {"mixed alphabets", "+_-/", Bytes{0xFB, 0xFF, 0xBF}},
        {"CRLF inside", "TW\r\nFu", bytes_of("Man")},
        {"lone CR and LF everywhere", "\nT\rW\r\nF\nu\r", bytes_of("Man")},
        {"= in odd places", "=T=W==Fu=", bytes_of("Man")},
        {"= only", "====", Bytes{}},
        {"six leftover bits dropped", "TWFuT", bytes_of("Man")},
        {"four leftover bits dropped", "TWFuTWE", bytes_of("ManMa")},
        {"single char", "T", Bytes{}},
        {"space fails", "TW Fu", std::nullopt},
        {"tab fails", "TWFu\t", std::nullopt},
        {"other punctuation fails", "TW.u", std::nullopt},
        {"star fails", "TWF*", std::nullopt},
        {"NUL fails", std::string("TW\0u", 4), std::nullopt},
        {"non-ASCII fails", "TWFu\xC3\xA9", std::nullopt},
        {"comma fails", "TW,Fu", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_base64(c.input), c.expected) << c.name;
    }
}

// The table above pins the alphabet with fixed text; this round trip adds the byte values that the
// table leaves out.
TEST(ImageBase64, EveryByteValueSurvivesBothAlphabets) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    std::string standard = encode_base64(all);
    std::string url_safe = standard;
    for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    // Unless the text holds at least one + or /, both strings are equal and the url-safe half
    // would prove nothing.
    ASSERT_NE(standard, url_safe);
    EXPECT_EQ(decode_base64(standard), all);
    EXPECT_EQ(decode_base64(url_safe), all);
}

TEST(ImageQr, TakesEverythingAfterTheFirstComma) {
    struct Case {
        std::string name;
        std::string qr;
        std::optional<Bytes> expected;
    };
    // Only the first comma splits the text, and the rest follows the base64 rules. So "TW,Fu"
    // fails on its own comma, while "TWFu" without a prefix is refused although it is valid
    // base64.
    const std::vector<Case> cases = {
        {"data URL", "data:image/png;base64,TWFu", bytes_of("Man")},
        {"prefix is not checked", "whatever at all,TWFu", bytes_of("Man")},
        {"bare comma", ",TWFu", bytes_of("Man")},
        {"nothing after the comma", "data:,", Bytes{}},
        {"no comma", "TWFu", std::nullopt},
        {"empty", "", std::nullopt},
        {"a second comma is data", "data:,TW,Fu", std::nullopt},
        {"space in the base64 text", "data:image/png;base64,TW Fu", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qr_bytes(c.qr), c.expected) << c.name;
    }
}

TEST(ImageQr, DataUrlWithLineBreaksDecodesToThePicture) {
    RgbaImage picture{5, 3, {}};
    // 37 is odd, so these 60 bytes are all different and a swapped row or channel cannot go
    // unnoticed.
    for (int i = 0; i < 5 * 3 * 4; ++i) picture.pixels.push_back(static_cast<std::uint8_t>(i * 37));
    const Bytes png = encode_png(picture);
    ASSERT_FALSE(png.empty());

    const std::string text = encode_base64(png);
    std::string wrapped;
    // Every line gets a CRLF, the last one included; substr cuts the last piece short by itself
    // when fewer than 76 characters remain.
    for (std::size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\r\n";
    std::string url_safe = wrapped;
    for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;

    for (const auto& body : {wrapped, url_safe}) {
        const auto bytes = qr_bytes("data:image/png;base64," + body);
        // ASSERT rather than EXPECT, because the test must stop before an empty optional is
        // dereferenced.
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, png);
        const auto decoded = decode_image(*bytes);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->pixels, picture.pixels);
    }
}

TEST(ImagePng, EncodeThenDecodeKeepsStraightAlphaExactly) {
    // The pixels with alpha 0 and 1 are the telling ones: premultiplied storage would turn 10, 20,
    // 30 at alpha 0 into black, with no way back.
    RgbaImage picture{3, 2, {
        255, 0, 0, 255,    0, 255, 0, 128,    0, 0, 255, 1,
        10, 20, 30, 0,     200, 100, 50, 77,  255, 255, 255, 255,
    }};
    const Bytes png = encode_png(picture);
    ASSERT_GT(png.size(), 8u);
    const auto decoded = decode_image(png);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 3);
    EXPECT_EQ(decoded->height, 2);
    EXPECT_EQ(decoded->pixels, picture.pixels);
}

TEST(ImagePng, EncodeRefusesInconsistentInput) {
    EXPECT_TRUE(encode_png(RgbaImage{}).empty());
    // A 2 x 2 picture needs exactly 16 bytes, so 15 is one short.
    EXPECT_TRUE(encode_png(RgbaImage{2, 2, Bytes(15)}).empty());
    // A negative side has to be caught while still signed; as an unsigned number it would be huge.
    EXPECT_TRUE(encode_png(RgbaImage{-1, 2, Bytes(8)}).empty());
}

TEST(ImagePng, EveryColourTypeBecomesRgba) {
    struct Case {
        std::string name;
        PngFile file;
        Bytes expected;  // RGBA, row by row
    };
    // Packed pixels start at the high bits: 1011 in 1-bit gray reads white, black, white, white,
    // and 00 01 10 00 picks palette entries 0, 1, 2, 0. Entry 1 keeps its green although its alpha
    // is 0. The 16-bit sample 0x8080 becomes 128 only while decode_image takes it as sRGB; read as
    // linear light it would come out brighter. Interlaced rows are given in normal order, as
    // libpng does the reordering.
    const std::vector<Case> cases = {
        {"RGB 8-bit",
         {2, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, {{10, 20, 30, 200, 100, 0}}, {}, {}},
         {10, 20, 30, 255, 200, 100, 0, 255}},
        {"gray 8-bit",
         {3, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, {{0, 128, 255}}, {}, {}},
         {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
        {"gray 1-bit",
         {4, 1, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, {{0b1011'0000}}, {}, {}},
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
        {"gray with alpha",
         {2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE, {{90, 255, 90, 128}}, {}, {}},
         {90, 90, 90, 255, 90, 90, 90, 128}},
        {"palette 2-bit with transparency",
         {4, 1, 2, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, {{0b00'01'10'00}},
          {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {255, 0, 128}},
         {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 128, 255, 0, 0, 255}},
        {"RGBA 16-bit",
         {1, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, {{0xFF, 0xFF, 0, 0, 0x80, 0x80, 0xFF, 0xFF}},
          {}, {}},
         {255, 0, 128, 255}},
        {"RGB 8-bit interlaced",
         {3, 3, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
          {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}, {19, 20, 21, 22, 23, 24, 25, 26, 27}},
          {}, {}},
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255,
          10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255,
          19, 20, 21, 255, 22, 23, 24, 255, 25, 26, 27, 255}},
    };
    for (const auto& c : cases) {
        const Bytes png = write_png(c.file);
        const auto decoded = decode_image(png);
        ASSERT_TRUE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded->width, static_cast<int>(c.file.width)) << c.name;
        EXPECT_EQ(decoded->height, static_cast<int>(c.file.height)) << c.name;
        EXPECT_EQ(decoded->pixels, c.expected) << c.name;
    }
}

TEST(ImagePng, OtherFormatsAndDamagedFilesFail) {
    RgbaImage picture{16, 16, {}};
    for (int i = 0; i < 16 * 16 * 4; ++i) picture.pixels.push_back(static_cast<std::uint8_t>((i * 7919) >> 3));
    const Bytes png = encode_png(picture);
    // Shows that the undamaged file decodes, so the failures below come from the damage and not
    // from the picture.
    ASSERT_TRUE(decode_image(png).has_value());

    // `n` must not exceed the size of the file.
    auto cut = [&](std::size_t n) { return Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(n)); };
    Bytes flipped = png;
    flipped[png.size() / 2] ^= 0x55;  // inside the image data: its CRC no longer matches
    Bytes bad_signature = png;
    bad_signature[1] = 'p';

    // The cuts stop at different checks. 7 bytes are too few for is_png. 20 bytes leave 12 after
    // the signature, which hold the framing of IHDR but none of its 13 data bytes, so chunks_fit
    // refuses. 8 bytes pass both and are left to libpng. Cutting 20 from the end removes the
    // 12-byte IEND and 8 bytes of the chunk before it.
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"empty", {}},
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
                  0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9}},
        {"GIF", bytes_of("GIF89a\x01\x00\x01\x00\x00\x00\x00;")},
        {"text", bytes_of("<html>not a picture</html>")},
        {"signature only", cut(8)},
        {"short of the signature", cut(7)},
        {"cut inside the header", cut(20)},
        {"cut in half", cut(png.size() / 2)},
        {"cut inside the last data chunk", cut(png.size() - 20)},
        {"damaged data", flipped},
        {"damaged signature", bad_signature},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(decode_image(bytes).has_value()) << name;
    }
}

TEST(ImagePng, HugeDeclaredSizeIsRefusedFromTheHeader) {
    // 225000 x 225000 x 4 bytes would be about 200 GB.
    for (auto [w, h] : {std::pair{225000u, 225000u}, std::pair{1u, 4000000000u}}) {
        // The file is 45 bytes long whatever it declares: 8 of signature, 25 of IHDR and 12 of
        // IEND. A side of 4000000000 fits the 32-bit field but lies above the 2^31 - 1 that PNG
        // allows.
        const Bytes png = header_only_png(w, h);
        EXPECT_FALSE(decode_image(png).has_value()) << w << " x " << h;
    }
}

TEST(ImagePng, SizeLimitsApplyToCompleteValidFiles) {
    // Real pixel data (1-bit gray, all black) so only the limits can make these fail.
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        bool accepted;
    };
    // Each side is tried at the limit and one above it, which pins the limit as inclusive.
    const std::vector<Case> cases = {
        {MAX_IMAGE_SIDE, 1, true},
        {1, MAX_IMAGE_SIDE, true},
        {MAX_IMAGE_SIDE + 1, 1, false},
        {1, MAX_IMAGE_SIDE + 1, false},
        {20000, 10, false},
        {10, 20000, false},
        {8001, 8000, false},  // sides within limits, 64,008,000 pixels
    };
    for (const auto& c : cases) {
        // At one bit per pixel a line takes its width divided by 8, rounded up: 1 pixel needs 1
        // byte, 8001 pixels need 1001.
        PngFile file{c.width, c.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     {Bytes((c.width + 7) / 8, 0)}, {}, {}};
        // A failed write cannot pass for a refusal, since write_png records a test failure before
        // it returns empty bytes.
        const auto decoded = decode_image(write_png(file));
        EXPECT_EQ(decoded.has_value(), c.accepted) << c.width << " x " << c.height;
        if (decoded) {
            EXPECT_EQ(decoded->pixels.size(), std::size_t{c.width} * c.height * 4);
            EXPECT_EQ(decoded->pixels[0], 0);
            EXPECT_EQ(decoded->pixels[3], 255);
        }
    }
}

TEST(ImageShrink, CoverSizeKeepsWhatTheLargestBoxShows) {
    struct Case {
        ImageSize image;
        ImageSize expected;
    };
    // The larger of the two ratios wins. For 1440 x 640 they are 0.5 and 0.5175, so the sides
    // become 745.2 and 331.2, rounded up to 746 and 332. For 1000 x 331 the height ratio is just
    // above 1, so the picture stays as it is.
    for (const Case& c : {
             Case{{1440, 640}, {746, 332}},    // 720 / 1440 < 331.2 / 640: the height decides
             Case{{2000, 400}, {1656, 332}},   // wide: the height decides, the sides are cropped
             Case{{800, 2000}, {720, 1800}},   // tall: the width decides
             Case{{700, 300}, {700, 300}},     // smaller than the box: never enlarged
             Case{{1000, 331}, {1000, 331}},   // already covers with nothing to spare
             Case{{0, 0}, {0, 0}},
         }) {
        EXPECT_EQ(cover_size(c.image, 720.0f, 331.2f), c.expected) << c.image.width << " x " << c.image.height;
    }
    // The box is in pixels: a content scale of 2 doubles what is kept.
    EXPECT_EQ(cover_size({1440, 640}, 1440.0f, 662.4f), (ImageSize{1440, 640}));
}

TEST(ImageShrink, AveragesTheAreaEachPixelCovers) {
    // One-pixel black and white stripes, halved and quartered: every output pixel is grey, as
    // the eye sees the stripes from afar; sampling would give solid black or white or moire.
    RgbaImage stripes{12, 4, {}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x) {
            const std::uint8_t v = x % 2 ? 255 : 0;
            stripes.pixels.insert(stripes.pixels.end(), {v, v, v, 255});
        }
    // At 6 x 2 an output pixel covers one black and one white column, at 3 x 1 two of each. The
    // mean is 127.5 both times, hence the tolerance of 1.
    for (const ImageSize to : {ImageSize{6, 2}, ImageSize{3, 1}}) {
        const RgbaImage out = shrink(stripes, to);
        ASSERT_EQ(out.width, to.width);
        ASSERT_EQ(out.height, to.height);
        ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(to.width * to.height * 4));
        for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
            EXPECT_NEAR(out.pixels[i], 128, 1) << to.width << " px " << i / 4;
            EXPECT_EQ(out.pixels[i + 3], 255);
        }
    }
    // 3 -> 2: the middle input pixel is split between both outputs.
    const RgbaImage ramp{3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255}};
    // Each output covers 1.5 input pixels, 0 to 1.5 and 1.5 to 3.
    const RgbaImage two = shrink(ramp, {2, 1});
    EXPECT_EQ(two.pixels[0], 30);   // (0 * 1 + 90 * 0.5) / 1.5
    EXPECT_EQ(two.pixels[4], 150);  // (90 * 0.5 + 180 * 1) / 1.5
    // A size not smaller leaves the picture as it is.
    EXPECT_EQ(shrink(ramp, {3, 1}).pixels, ramp.pixels);
}

TEST(ImageShrink, TransparentPixelsLendNoColour) {
    // Opaque blue beside fully transparent red: the mean is half-transparent blue, not purple.
    const RgbaImage pair{2, 1, {255, 0, 0, 0, 0, 0, 255, 255}};
    const RgbaImage one = shrink(pair, {1, 1});
    // Alpha is the mean of 0 and 255, 127.5 rounded up. Red has weight 0, and dividing the blue
    // sum by the alpha sum brings it back to 255.
    EXPECT_EQ(one.pixels, (Bytes{0, 0, 255, 128}));
    const RgbaImage clear{2, 2, Bytes(16, 0)};
    // With no alpha at all there is nothing to divide by, and the result has to be plain zeros.
    EXPECT_EQ(shrink(clear, {1, 1}).pixels, (Bytes{0, 0, 0, 0}));
}

}  // namespace
}  // namespace orvel
