/*
 * Checks the payment code from the inside out: the base64 line breaking, the geometry of the drawn
 * symbol, and the finished data URL decoded back to pixels. The tests share no state and can run
 * in any order.
 */
#include "payment_qr.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace orvel::demo {
namespace {

TEST(DemoPaymentQr, Base64LinesRoundTripAndStayShort) {
    // The sizes sit around the line limit: 57 bytes fill one line of 76 characters, 58 start a
    // second, and 114 fill two.
    for (std::size_t n : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 114u, 1000u}) {
        std::vector<std::uint8_t> bytes(n);
        // The step 37 is odd, so 256 consecutive bytes take every value once.
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
        std::string text = base64_lines(bytes);
        // Padding rounds up to groups of four: 58 bytes give 20 groups, or 80 characters without
        // the line break.
        EXPECT_EQ(text.size() - std::count(text.begin(), text.end(), '\n'), (n + 2) / 3 * 4) << n;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) EXPECT_LE(line.size(), 76u) << n;
        if (n == 57) {
            EXPECT_EQ(text.find('\n'), std::string::npos);  // exactly one full line
        }
        if (n == 58) {
            EXPECT_EQ(text.find('\n'), 76u);
        }
        auto decoded = decode_base64(text);
        ASSERT_TRUE(decoded.has_value()) << n;
        EXPECT_EQ(*decoded, bytes) << n;
    }
}

TEST(DemoPaymentQr, SymbolHasFinderPatternsAndQuietZone) {
    constexpr int kModule = 4;
    auto image = qr_image("https://pay.example.com/orvel-demo?order=OV-0123456789&amount=19.90", kModule);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, image->height);
    ASSERT_EQ(image->width % kModule, 0);
    int modules = image->width / kModule;
    // The smallest QR symbol has 21 modules a side, and the quiet zone adds 4 at each end.
    EXPECT_GE(modules, 21 + 8);
    // Samples one pixel inside the module, not its whole area.
    auto dark = [&](int mx, int my) {
        const std::uint8_t* px =
            &image->pixels[(static_cast<std::size_t>(my * kModule + 1) * image->width + mx * kModule + 1) * 4];
        EXPECT_EQ(px[3], 255);
        return px[0] == 0 && px[1] == 0 && px[2] == 0;
    };
    for (int i = 0; i < modules; ++i) {
        for (int q = 0; q < 4; ++q) {
            EXPECT_FALSE(dark(i, q));
            EXPECT_FALSE(dark(q, i));
            EXPECT_FALSE(dark(i, modules - 1 - q));
            EXPECT_FALSE(dark(modules - 1 - q, i));
        }
    }
    // The three finder squares: a dark ring of 7, a light ring of 5, a dark core of 3.
    int far = modules - 4 - 7;
    // For 45 modules far is 34, so those squares cover 34 to 40 and leave 41 to 44 quiet. The
    // fourth corner has no finder square.
    for (auto [ox, oy] : {std::pair{4, 4}, {far, 4}, {4, far}}) {
        for (int k = 0; k < 7; ++k) {
            EXPECT_TRUE(dark(ox + k, oy));
            EXPECT_TRUE(dark(ox, oy + k));
        }
        EXPECT_FALSE(dark(ox + 1, oy + 1));
        EXPECT_TRUE(dark(ox + 3, oy + 3));
    }
}

TEST(DemoPaymentQr, DataUrlDecodesToThePicture) {
    std::string url = qr_data_url("payment text");
    ASSERT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
    auto bytes = qr_bytes(url);
    ASSERT_TRUE(bytes.has_value());
    auto decoded = decode_image(*bytes);
    ASSERT_TRUE(decoded.has_value());
    auto direct = qr_image("payment text");
    ASSERT_TRUE(direct.has_value());
    // PNG is lossless, so the pixels must match exactly; both calls use the default module size.
    EXPECT_EQ(decoded->pixels, direct->pixels);
}

}  // namespace
}  // namespace orvel::demo
