// The payment QR code handed out with each order: a real QR symbol, as a PNG data URL.
#pragma once
#include "image/image.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::demo {

// Black modules on white, `module_px` pixels per module, with the standard four-module quiet zone.
// The demo's payment texts make 37 modules, 45 with the quiet zone: 180 pixels at 4 per module,
// the size at which the client shows the code, so no module is blurred by scaling.
std::optional<RgbaImage> qr_image(std::string_view text, int module_px = 4);

// Base64 in lines of 76 characters, as MIME writes it.
std::string base64_lines(const std::vector<std::uint8_t>& bytes);

// "data:image/png;base64,..." of the QR code for `text`; empty when it cannot be made.
std::string qr_data_url(std::string_view text);

}  // namespace orvel::demo
