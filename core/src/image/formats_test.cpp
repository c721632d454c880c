// JPEG and WebP beside PNG: every fixture is written here by the libraries' own encoders.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/codecs.hpp"
#include "image/image.hpp"
#include "image_writers.hpp"

namespace orvel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<int, 4>;

// The sides differ so that a swap of width and height shows. Both divide by 4, so the sampled
// points at 16 and 48 across, 12 and 36 down, are the exact middles of the quadrants.
constexpr int W = 64, H = 48;
// Quadrants: top left, top right, bottom left, bottom right. Muted colours, so the CMYK round
// trip exercises black generation, not only the corners of the cube.
constexpr Rgba TL{200, 120, 40, 255}, TR{30, 160, 90, 255}, BL{40, 70, 200, 255}, BR{235, 235, 235, 255};

// Rows run from the top, four bytes a pixel in R, G, B, A order, the layout that pixel() indexes.
RgbaImage quadrants(int w = W, int h = H, Rgba tl = TL, Rgba tr = TR, Rgba bl = BL, Rgba br = BR) {
    RgbaImage image{w, h, {}};
    image.pixels.reserve(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // At 64 x 48 the colours change at x = 32 and y = 24: (31, 23) is still tl, (32, 23)
            // is tr and (31, 24) is bl.
            const Rgba& c = y < h / 2 ? (x < w / 2 ? tl : tr) : (x < w / 2 ? bl : br);
            for (int v : c) image.pixels.push_back(static_cast<std::uint8_t>(v));
        }
    return image;
}

// x and y must lie inside the image and the pixels must be complete, which is why the tests assert
// the buffer's size before they sample it. In a 64-wide picture (16, 12) starts at byte (12 * 64 +
// 16) * 4 = 3136.
Rgba pixel(const RgbaImage& image, int x, int y) {
    const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The colour in the middle of each quadrant: TL, TR, BL, BR.
std::array<Rgba, 4> quadrant_colours(const RgbaImage& image) {
    // Sampling far from the borders between colours keeps the blur of lossy coding out of the
    // comparison.
    const int l = image.width / 4, r = image.width * 3 / 4, t = image.height / 4, b = image.height * 3 / 4;
    return {pixel(image, l, t), pixel(image, r, t), pixel(image, l, b), pixel(image, r, b)};
}

::testing::AssertionResult near(const Rgba& got, const Rgba& want, int tolerance) {
    // The tolerance is inclusive and covers alpha as well as colour, so 0 asks for the exact
    // pixel.
    for (int c = 0; c < 4; ++c)
        if (std::abs(got[c] - want[c]) > tolerance)
            return ::testing::AssertionFailure() << "got (" << got[0] << "," << got[1] << "," << got[2] << "," << got[3]
                                                 << ") want (" << want[0] << "," << want[1] << "," << want[2] << ","
                                                 << want[3] << ") within " << tolerance;
    return ::testing::AssertionSuccess();
}

Rgba grey_of(const Rgba& c) {
    // The weights are JPEG's own luma weights in thousandths, and the 500 rounds to nearest. TL
    // (200, 120, 40) gives 59800 + 70440 + 4560 = 134800, which becomes 135.
    const int v = (c[0] * 299 + c[1] * 587 + c[2] * 114 + 500) / 1000;
    return {v, v, v, 255};
}

// The JPEG without its Adobe (APP14) segment: four components then say nothing of inversion.
Bytes without_adobe_segment(const Bytes& jpeg) {
    // The two-byte start marker has no length field, so it is copied apart and the walk over
    // segments begins behind it.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    std::size_t at = 2;
    // The walk ends at the start of scan (0xDA): entropy-coded data follows there, which is no
    // longer a chain of segments with lengths.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        // The length is big-endian and counts its own two bytes but not the marker, so a whole
        // segment takes 2 + length bytes.
        const std::size_t length = static_cast<std::size_t>(jpeg[at + 2] << 8 | jpeg[at + 3]);
        if (jpeg[at + 1] != 0xEE) out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                                             jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        at += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    // An unchanged size means nothing was dropped; the case built from the result would then
    // merely repeat the one with the marker.
    if (out.size() == jpeg.size()) ADD_FAILURE() << "no Adobe segment to remove";
    return out;
}

TEST(ImageFormats, EachFormatDecodesToItsSizeAndColours) {
    const RgbaImage picture = quadrants();
    // The top right is fully transparent and the bottom left half transparent, so the alpha cases
    // cover both kinds beside opaque quadrants.
    RgbaImage see_through = quadrants(W, H, TL, {30, 160, 90, 0}, {40, 70, 200, 128}, BR);
    struct Case {
        std::string name;
        Bytes bytes;
        std::array<Rgba, 4> expected;
        int tolerance;
    };
    // Lossless files must match exactly, while lossy ones get a few steps per channel. The
    // animation's second frame is BR all over, so showing it instead of the first would fail in
    // three quadrants.
    const std::vector<Case> cases = {
        {"PNG", encode_png(picture), {TL, TR, BL, BR}, 0},
        {"baseline JPEG", encode_jpeg(picture), {TL, TR, BL, BR}, 10},
        {"progressive JPEG", encode_jpeg(picture, {.progressive = true}), {TL, TR, BL, BR}, 10},
        {"greyscale JPEG", encode_jpeg(picture, {.colour = JpegOptions::Colour::Grey}),
         {grey_of(TL), grey_of(TR), grey_of(BL), grey_of(BR)}, 4},
        {"Adobe CMYK JPEG", encode_jpeg(picture, {.colour = JpegOptions::Colour::Cmyk}), {TL, TR, BL, BR}, 10},
        {"Adobe YCCK JPEG", encode_jpeg(picture, {.colour = JpegOptions::Colour::Ycck}), {TL, TR, BL, BR}, 10},
        // Chromium reads such a file as inverted too (compared here: the same colours as with the marker).
        {"CMYK JPEG without Adobe's marker", without_adobe_segment(encode_jpeg(picture, {.colour = JpegOptions::Colour::Cmyk})),
         {TL, TR, BL, BR}, 10},
        {"progressive CMYK JPEG", encode_jpeg(picture, {.progressive = true, .colour = JpegOptions::Colour::Cmyk}),
         {TL, TR, BL, BR}, 10},
        {"lossy WebP", encode_webp(picture, false, 90.0f), {TL, TR, BL, BR}, 12},
        {"lossless WebP", encode_webp(picture, true), {TL, TR, BL, BR}, 0},
        // Lossless keeps the colour of half-transparent pixels; a fully transparent one keeps only its alpha.
        {"lossless WebP with alpha", encode_webp(see_through, true), {TL, {0, 0, 0, 0}, {40, 70, 200, 128}, BR}, 0},
        {"lossy WebP with alpha", encode_webp(see_through, false, 90.0f), {TL, {0, 0, 0, 0}, {40, 70, 200, 128}, BR}, 12},
        {"animated WebP: first frame",
         encode_animated_webp({picture, quadrants(W, H, BR, BR, BR, BR)}, 500, true), {TL, TR, BL, BR}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const auto image = decode_image(c.bytes);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, W);
        EXPECT_EQ(image->height, H);
        // The quadrants are read by plain indexing, so a short buffer has to end the test here.
        ASSERT_EQ(image->pixels.size(), std::size_t{W} * H * 4);
        const auto got = quadrant_colours(*image);
        for (int q = 0; q < 4; ++q) {
            Rgba want = c.expected[static_cast<std::size_t>(q)];
            Rgba have = got[static_cast<std::size_t>(q)];
            // The cases write the expected colour of such a pixel as 0, 0, 0, so clearing what was
            // decoded leaves alpha as the one channel compared.
            if (want[3] == 0) have = {0, 0, 0, have[3]};  // an invisible pixel's colour is free
            EXPECT_TRUE(near(have, want, c.tolerance)) << "quadrant " << q;
        }
    }
}

// Following two neighbouring corners is enough to tell all eight orientations apart: one corner
// fixes where the picture's origin went, the other whether it was also mirrored.
TEST(ImageFormats, ExifOrientationStandsThePictureUpright) {
    // Where the stored picture's top-left (TL) and top-right (TR) colours are seen after turning.
    enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };
    struct Case {
        int orientation;
        bool little_endian;
        Corner tl_at, tr_at;
    };
    // Orientation 6, for example, is a quarter turn clockwise: the stored top left ends at the top
    // right, and the stored top right at the bottom right. It appears in both byte orders, as the
    // EXIF block may be written in either.
    const std::vector<Case> cases = {
        {1, false, TopLeft, TopRight},     {2, false, TopRight, TopLeft},      {3, false, BottomRight, BottomLeft},
        {4, false, BottomLeft, BottomRight}, {5, false, TopLeft, BottomLeft}, {6, false, TopRight, BottomRight},
        {6, true, TopRight, BottomRight},  {7, false, BottomRight, TopRight},  {8, false, BottomLeft, TopLeft},
    };
    const RgbaImage picture = quadrants();
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (c.little_endian ? " (II)" : " (MM)"));
        // The EXIF block as an encoder writes it, in the byte order of the case.
        Bytes jpeg = encode_jpeg(picture);
        const Bytes exif = exif_segment(c.orientation, c.little_endian);
        // The segment length counts its own two bytes, hence the + 2, and is big-endian whatever
        // byte order the EXIF block inside uses.
        Bytes app1{0xFF, 0xE1, static_cast<std::uint8_t>((exif.size() + 2) >> 8), static_cast<std::uint8_t>(exif.size() + 2)};
        app1.insert(app1.end(), exif.begin(), exif.end());
        // Offset 2 is right behind the start marker, ahead of the segments the encoder wrote.
        jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());

        const auto image = decode_image(jpeg);
        ASSERT_TRUE(image.has_value());
        // Orientations 5 to 8 lay rows along columns, so 64 x 48 comes out as 48 x 64.
        const bool swapped = c.orientation >= 5;
        EXPECT_EQ(image->width, swapped ? H : W);
        EXPECT_EQ(image->height, swapped ? W : H);
        const auto got = quadrant_colours(*image);
        // Corner's values run in the order of quadrant_colours, so a corner serves directly as an
        // index into its result.
        EXPECT_TRUE(near(got[c.tl_at], TL, 10));
        EXPECT_TRUE(near(got[c.tr_at], TR, 10));
    }
    // The writer's own segment goes through the same path.
    const auto six = decode_image(encode_jpeg(picture, {.orientation = 6}));
    ASSERT_TRUE(six.has_value());
    EXPECT_EQ(six->width, H);
    EXPECT_TRUE(near(quadrant_colours(*six)[TopRight], TL, 10));
}

// The bytes go straight to exif_orientation, with no JPEG around them. The sound block says 6, so
// a parser that overlooked the damage would answer 6 and not the expected 1.
TEST(ImageFormats, MalformedExifLeavesThePictureAsStored) {
    const Bytes good = exif_segment(6);
    // Changes one byte in a fresh copy, so each case has a single fault. The offsets fit a
    // big-endian block: six bytes of id, the byte order at 6, the low byte of 42 at 9, of the IFD
    // offset at 13, of the entry's type at 19 and of its value at 25.
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // IFD offsets count from the byte order mark, behind the six-byte id. That is why size - 6 - 1
    // points at the last byte, where the start of the directory is in range but its two-byte entry
    // count is not.
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"no Exif id", Bytes(good.begin() + 6, good.end())},
        {"cut inside the header", Bytes(good.begin(), good.begin() + 10)},
        {"cut inside the entry", Bytes(good.begin(), good.end() - 8)},
        {"unknown byte order", with(6, 'X')},
        {"not 42", with(9, 41)},
        {"IFD offset past the end", with(13, 0xF0)},
        {"IFD offset at the last byte", with(13, static_cast<std::uint8_t>(good.size() - 6 - 1))},
        {"orientation as LONG", with(19, 4)},
        {"orientation 0", with(25, 0)},
        {"orientation 9", with(25, 9)},
    };
    // Shows that the undamaged block is read, so the 1s below come from the damage.
    EXPECT_EQ(codecs::exif_orientation(good), 6);
    for (const auto& [name, bytes] : cases) EXPECT_EQ(codecs::exif_orientation(bytes), 1) << name;
}

TEST(ImageFormats, ReducedWhileDecodingWhenTheBoxAllows) {
    // 800 x 600 divides evenly by 2, 4 and 8, so the reduced sizes need no rounding: 400 x 300,
    // 200 x 150 and 100 x 75.
    const RgbaImage big = quadrants(800, 600);
    struct Case {
        std::string name;
        Bytes bytes;
        float box_width, box_height;
        ImageSize decoded, full;
    };
    // The reduced picture must still cover the box on both sides, so the larger of the two ratios
    // decides. For 390 x 290 they are 0.4875 and about 0.483, and a half is the smallest JPEG step
    // that suffices; for 700 x 600 the height needs a ratio of 1, so nothing is reduced.
    const std::vector<Case> cases = {
        {"JPEG to an eighth", encode_jpeg(big), 100, 75, {100, 75}, {800, 600}},
        // An eighth would be 100 x 75, short of the 150 x 113 that covers the box.
        {"JPEG to a quarter", encode_jpeg(big), 150, 100, {200, 150}, {800, 600}},
        {"JPEG to a half", encode_jpeg(big), 390, 290, {400, 300}, {800, 600}},
        {"JPEG larger than the box: whole", encode_jpeg(big), 700, 600, {800, 600}, {800, 600}},
        {"progressive JPEG to an eighth", encode_jpeg(big, {.progressive = true}), 90, 60, {100, 75}, {800, 600}},
        {"JPEG turned by EXIF: reduced upright", encode_jpeg(big, {.orientation = 6}), 75, 100, {75, 100}, {600, 800}},
        {"opaque WebP to the covering size", encode_webp(big, false, 80.0f), 100, 60, {100, 75}, {800, 600}},
        {"WebP with alpha: whole", encode_webp(quadrants(800, 600, TL, {1, 2, 3, 0}, BL, BR), true), 100, 75, {800, 600}, {800, 600}},
        {"PNG: whole", encode_png(big), 100, 75, {800, 600}, {800, 600}},
        {"no box: whole", encode_jpeg(big), 0, 0, {800, 600}, {800, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decode_image(c.bytes, c.box_width, c.box_height);
        ASSERT_TRUE(decoded.has_value());
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((ImageSize{decoded->image.width, decoded->image.height}), c.decoded);
        // The full size is that of the upright picture before reduction, so the file turned by
        // EXIF reports 600 x 800.
        EXPECT_EQ(decoded->full, c.full);
        ASSERT_EQ(decoded->image.pixels.size(), static_cast<std::size_t>(c.decoded.width) * c.decoded.height * 4);
        // Among these cases a portrait full size occurs just for the file with orientation 6.
        const bool turned = c.full.width < c.full.height;
        const auto got = quadrant_colours(decoded->image);
        // After that turn TL sits at the top right, index 1, and TR at the bottom right, index 3.
        // Unturned pictures keep TL at 0 and BR at 3, which also leaves the transparent top right
        // of the alpha case out of the check.
        EXPECT_TRUE(near(got[turned ? 1 : 0], TL, 12));
        EXPECT_TRUE(near(got[3], turned ? TR : BR, 12));
    }
}

// Four bytes' change inside each format's header: a declared size (16-bit big-endian in a JPEG's
// SOF; 14-bit little-endian minus one in a lossless WebP's header).
Bytes with_jpeg_size(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
    // Looks for the frame header, 0xC0 for baseline and 0xC2 for progressive. The bound keeps the
    // last byte written, i + 8, inside the file.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // Two length bytes and one precision byte follow the marker, so the sizes begin at i +
            // 5, height before width. A width of 16385 is 0x4001 and is stored as 0x40, 0x01.
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
    ADD_FAILURE() << "no SOF";
    return jpeg;
}

TEST(ImageFormats, DeclaredSizesBeyondTheLimitsAreRefused) {
    // A JPEG header holds at most 65535 per side (libjpeg takes at most 65500), so 100,000 x 100,000
    // cannot be declared: 65500 x 65500 is the largest, 17 GB of pixels, refused from the header.
    const Bytes small = encode_jpeg(quadrants());
    // The last two cases separate the limits: 16385 x 8 has few pixels but one side too long,
    // while 9000 x 9000 has sides within the limit and 81,000,000 pixels.
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"65500 x 65500 JPEG", with_jpeg_size(small, 65500, 65500)},
        {"progressive 65500 x 65500 JPEG", with_jpeg_size(encode_jpeg(quadrants(), {.progressive = true}), 65500, 65500)},
        {"JPEG side over the limit", with_jpeg_size(small, 16385, 8)},
        {"JPEG pixels over the limit", with_jpeg_size(small, 9000, 9000)},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(decode_image(bytes).has_value()) << name;
        // Asking for a small box must not help: the declared size is what counts, not the size
        // after reduction.
        EXPECT_FALSE(decode_image(bytes, 100, 100).has_value()) << name;
    }
    // WebP: lossless sides reach 16384, an animation's canvas 2^24. Both too large here.
    Bytes lossless = encode_webp(quadrants(), true);
    // The patch below reads and writes up to byte 24, so a shorter file must stop the test first.
    ASSERT_GT(lossless.size(), 25u);
    ASSERT_EQ(lossless[20], 0x2F);  // VP8L signature: 14 bits width-1, 14 bits height-1 follow
    // Both sizes are stored minus one, so 16383 stands for 16384, the width in bits 0 to 13 and
    // the height in bits 14 to 27. The top four bits of byte 24 hold the alpha flag and the
    // version and are kept, or the header would be wrong for another reason. Each side is just
    // within the limit; the 268,435,456 pixels are not.
    const std::uint32_t bits = 16383u | (16383u << 14) | (std::uint32_t{lossless[24]} & 0xF0) << 24;
    // The four bytes go back lowest first, the order in which the header's bits are read.
    for (int i = 0; i < 4; ++i) lossless[21 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
    EXPECT_FALSE(decode_image(lossless).has_value()) << "16384 x 16384 lossless WebP";

    const Bytes animated = encode_animated_webp({quadrants(), quadrants(W, H, BR, BR, BR, BR)}, 100, true);
    // The chunk name follows the 12 bytes of the RIFF header. The canvas offsets used below hold
    // for an extended (VP8X) file alone.
    ASSERT_EQ(std::string(animated.begin() + 12, animated.begin() + 16), "VP8X");
    auto with_canvas = [&](std::uint32_t width, std::uint32_t height) {
        Bytes b = animated;
        for (int i = 0; i < 3; ++i) {  // 24-bit little-endian, minus one
            // The width takes bytes 24 to 26 and the height 27 to 29. For 64 x 48 the low bytes
            // become 63 and 47, and 2^24 minus one just fills the three bytes.
            b[24 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((width - 1) >> (8 * i));
            b[27 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((height - 1) >> (8 * i));
        }
        return b;
    };
    // Writing the true size back must change nothing; if the offsets were wrong, the refusals
    // below could come from a broken file.
    EXPECT_TRUE(decode_image(with_canvas(W, H)).has_value()) << "the canvas field is where it is thought to be";
    EXPECT_FALSE(decode_image(with_canvas(1u << 24, 1u << 24)).has_value()) << "2^24 x 2^24 animation canvas";
    // Its frames fit such a canvas, so libwebp would set it aside and show the first frame: the
    // limit alone refuses it.
    EXPECT_FALSE(decode_image(with_canvas(9000, 9000)).has_value()) << "9000 x 9000 animation canvas";
    // At 786,480 pixels this canvas is far below the 81,000,000 refused above, so the side limit
    // is what it tests.
    EXPECT_FALSE(decode_image(with_canvas(16385, H)).has_value()) << "16385 x 48 animation canvas";
}

TEST(ImageFormats, SizeLimitsApplyToCompleteValidJpegs) {
    // Pictures that decode perfectly well, but are larger than the client takes: refused whole and
    // reduced alike (a 1/8 decode would be small, the picture is not).
    struct Case {
        int width, height;
        bool accepted;
    };
    // 16384 is the last side taken and 16385 the first refused, tried as a width and as a height,
    // since the two are compared separately.
    for (const Case& c : {Case{16384, 8, true}, Case{16385, 8, false}, Case{8, 16385, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // These files hold all the pixels they declare, so a refusal cannot be put down to missing
        // data. One grey channel at low quality keeps them small.
        const Bytes jpeg = encode_jpeg(quadrants(c.width, c.height), {.quality = 50, .colour = JpegOptions::Colour::Grey});
        ASSERT_FALSE(jpeg.empty());
        EXPECT_EQ(decode_image(jpeg).has_value(), c.accepted);
        EXPECT_EQ(decode_image(jpeg, 100, 100).has_value(), c.accepted);
    }
}

TEST(ImageFormats, DamagedAndMislabelledFilesFail) {
    const RgbaImage picture = quadrants();
    struct Variant {
        std::string name;
        Bytes bytes;
    };
    const std::vector<Variant> formats = {
        {"baseline JPEG", encode_jpeg(picture)},
        {"progressive JPEG", encode_jpeg(picture, {.progressive = true})},
        {"lossy WebP", encode_webp(picture, false, 90.0f)},
        {"lossless WebP", encode_webp(picture, true)},
        {"animated WebP", encode_animated_webp({picture, quadrants(W, H, BR, BR, BR, BR)}, 100, false)},
    };
    for (const Variant& v : formats) {
        SCOPED_TRACE(v.name);
        // The whole file has to decode first, so that the failures below are due to the cut.
        ASSERT_TRUE(decode_image(v.bytes).has_value());
        // The cuts fall inside the signature or headers, inside the picture data, and just before
        // the end. Dropping six bytes takes a JPEG's two-byte end marker and four bytes before it,
        // so even a nearly complete picture must fail rather than be shown in part.
        for (std::size_t keep : {std::size_t{4}, std::size_t{16}, v.bytes.size() / 3, v.bytes.size() / 2, v.bytes.size() - 6}) {
            EXPECT_FALSE(decode_image(Bytes(v.bytes.begin(), v.bytes.begin() + static_cast<std::ptrdiff_t>(keep))).has_value())
                << "cut to " << keep;
            // The same cut with a box, since decoding to a reduced size must notice missing data
            // too.
            EXPECT_FALSE(decode_image(Bytes(v.bytes.begin(), v.bytes.begin() + static_cast<std::ptrdiff_t>(keep)), 10, 10).has_value())
                << "cut to " << keep << ", reduced";
        }
    }

    // The indices follow the order of the list above: 0 is the baseline JPEG and 3 the lossless
    // WebP. Reordering that list changes what is joined here.
    const Bytes jpeg = formats[0].bytes, webp = formats[3].bytes, png = encode_png(picture);
    // Puts the first head_bytes of one file before another file from skip onwards. With skip 0 the
    // second file is whole, so a decoder that searched for its start could still find a picture.
    auto join = [](const Bytes& head, std::size_t head_bytes, const Bytes& body, std::size_t skip) {
        Bytes out(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(head_bytes));
        out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(skip), body.end());
        return out;
    };
    // A JPEG whose entropy-coded data is overwritten: libjpeg would fill the rest with grey.
    Bytes scrambled = jpeg;
    // The first half, with the headers, and the two-byte end marker stay, so the damage lies
    // between a sound start and a proper end.
    for (std::size_t i = scrambled.size() / 2; i < scrambled.size() - 2; ++i) scrambled[i] = 0xFF;
    // The first signature that matches settles the decoder and no other is tried after it fails,
    // so a foreign header in front of a good picture must give no picture. The WAVE case keeps
    // real WebP chunks behind the wrong form name, and the last case goes from start marker to end
    // marker with nothing to decode.
    const std::vector<Variant> wrong = {
        {"RIFF/WEBP header around a JPEG", join(webp, 12, jpeg, 0)},
        {"PNG signature before a JPEG", join(png, 8, jpeg, 0)},
        {"JPEG start before a WebP", join(jpeg, 3, webp, 0)},
        {"JPEG start before a PNG", join(jpeg, 2, png, 0)},
        {"RIFF of another kind", join(Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, 12, webp, 12)},
        {"JPEG with its scan data overwritten", scrambled},
        {"JPEG without any frame", Bytes{0xFF, 0xD8, 0xFF, 0xD9}},
    };
    for (const Variant& v : wrong) EXPECT_FALSE(decode_image(v.bytes).has_value()) << v.name;
}

}  // namespace
}  // namespace orvel
