/*
 * Turns a text into a QR symbol, paints it into an RGBA image, and wraps that as a PNG data URL.
 * Failure at either step comes out of qr_data_url as an empty string.
 */
#include "payment_qr.hpp"

#include <qrencode.h>

#include <memory>
#include <string>

namespace orvel::demo {

namespace {

constexpr int kQuietModules = 4;

struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::optional<RgbaImage> qr_image(std::string_view text, int module_px) {
    if (module_px < 1) return std::nullopt;
    // The library wants a terminated C string, which a string_view does not promise. Version 0
    // lets it choose the symbol size.
    std::string input(text);
    std::unique_ptr<QRcode, QrFree> code(QRcode_encodeString8bit(input.c_str(), 0, QR_ECLEVEL_M));
    if (!code || code->width <= 0) return std::nullopt;

    const int modules = code->width + 2 * kQuietModules;
    RgbaImage image;
    image.width = modules * module_px;
    image.height = image.width;
    // Starts all white and opaque; only dark modules are painted, so the quiet zone is simply what
    // stays untouched.
    image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4, 0xFF);
    for (int my = 0; my < code->width; ++my) {
        for (int mx = 0; mx < code->width; ++mx) {
            // Bit 0 of each module byte says dark or light; the other bits describe its role.
            if ((code->data[my * code->width + mx] & 1) == 0) continue;
            for (int dy = 0; dy < module_px; ++dy) {
                // At 4 pixels per module, module row 0 covers pixel rows 16 to 19.
                int y = (my + kQuietModules) * module_px + dy;
                for (int dx = 0; dx < module_px; ++dx) {
                    int x = (mx + kQuietModules) * module_px + dx;
                    std::uint8_t* px = &image.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                                      static_cast<std::size_t>(x)) * 4];
                    px[0] = px[1] = px[2] = 0;
                }
            }
        }
    }
    return image;
}

// A full line of 76 characters holds 57 bytes.
std::string base64_lines(const std::vector<std::uint8_t>& bytes) { return encode_base64(bytes, 76, "\n"); }

std::string qr_data_url(std::string_view text) {
    auto image = qr_image(text);
    if (!image) return {};
    std::vector<std::uint8_t> png = encode_png(*image);
    if (png.empty()) return {};
    return "data:image/png;base64," + base64_lines(png);
}

}  // namespace orvel::demo
