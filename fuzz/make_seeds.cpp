// Writes the seed corpora of jpeg_fuzzer and webp_fuzzer with the project's own writers:
//   make_seeds <fuzz/corpus folder>
// Small pictures in every variant the decoders take, so the fuzzers start from each path.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_writers.hpp"

namespace {

// A gradient with red rising to the right, green downwards and blue along the diagonal, where it
// wraps past 255: at 24x16 the last corner is 38 * 8 = 304, stored as 48. An alpha_step of 0
// leaves every pixel opaque; 11 lets alpha fall from 255 to 2 across 24 columns.
orvel::RgbaImage picture(int w, int h, int alpha_step) {
    orvel::RgbaImage image{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h),
                                                     static_cast<std::uint8_t>((x + y) * 8), static_cast<std::uint8_t>(255 - (x * alpha_step) % 256)});
    return image;
}

// The encoders report failure as an empty vector, so that ends the program with status 1 instead
// of leaving a corpus short of one variant.
void write(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) {
        std::fprintf(stderr, "make_seeds: nothing written for %s\n", file.string().c_str());
        std::exit(1);
    }
    // An ofstream does not create missing folders.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <corpus folder>\n");
        return 2;
    }
    using orvel::JpegOptions;
    const std::filesystem::path top = argv[1];
    // The same colours twice, differing only in alpha. The JPEG seeds use the opaque one, since
    // that writer drops alpha.
    const auto opaque = picture(24, 16, 0), see_through = picture(24, 16, 11);
    const auto jpeg = top / "jpeg_fuzzer";
    write(jpeg / "baseline_24x16.jpg", orvel::encode_jpeg(opaque, {.quality = 60}));
    write(jpeg / "progressive_24x16.jpg", orvel::encode_jpeg(opaque, {.quality = 60, .progressive = true}));
    write(jpeg / "grey_24x16.jpg", orvel::encode_jpeg(opaque, {.quality = 60, .colour = JpegOptions::Colour::Grey}));
    write(jpeg / "cmyk_24x16.jpg", orvel::encode_jpeg(opaque, {.quality = 60, .colour = JpegOptions::Colour::Cmyk}));
    write(jpeg / "ycck_progressive_24x16.jpg",
          orvel::encode_jpeg(opaque, {.quality = 60, .progressive = true, .colour = JpegOptions::Colour::Ycck}));
    // The pixels stay stored as 24x16; only the EXIF segment asks for a turn, so a reader that
    // honours it shows 16x24.
    write(jpeg / "exif6_24x16.jpg", orvel::encode_jpeg(opaque, {.quality = 60, .orientation = 6}));
    const auto webp = top / "webp_fuzzer";
    write(webp / "lossy_24x16.webp", orvel::encode_webp(opaque, false, 50.0f));
    write(webp / "lossy_alpha_24x16.webp", orvel::encode_webp(see_through, false, 50.0f));
    write(webp / "lossless_alpha_24x16.webp", orvel::encode_webp(see_through, true));
    // The frames share one size, as the animation writer demands, and their different alpha makes
    // the second a real change.
    write(webp / "animated_24x16.webp", orvel::encode_animated_webp({opaque, see_through}, 100, false));
    return 0;
}
