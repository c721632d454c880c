// The lenient base64 decoder and the payment code splitter, checked against a plain bit-by-bit decoder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "image/image.hpp"

namespace {

void require(bool holds) {
    if (!holds) __builtin_trap();
}

// The same rules written the slow, obvious way: collect six bits per character, emit every full byte.
std::optional<std::vector<std::uint8_t>> reference_decode(std::string_view text) {
    std::vector<bool> bits;
    for (const unsigned char c : text) {
        if (c == '=' || c == '\r' || c == '\n') continue;
        int value = -1;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '+' || c == '-') value = 62;
        else if (c == '/' || c == '_') value = 63;
        if (value < 0) return std::nullopt;
        for (int bit = 5; bit >= 0; --bit) bits.push_back(((value >> bit) & 1) != 0);
    }
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 8 <= bits.size(); i += 8) {
        std::uint8_t byte = 0;
        for (std::size_t k = 0; k < 8; ++k) byte = static_cast<std::uint8_t>((byte << 1) | (bits[i + k] ? 1 : 0));
        out.push_back(byte);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    require(orvel::decode_base64(text) == reference_decode(text));

    const auto comma = text.find(',');
    const auto qr = orvel::qr_bytes(text);
    if (comma == std::string_view::npos) {
        require(!qr.has_value());
    } else {
        require(qr == reference_decode(text.substr(comma + 1)));
        // A payment code is decoded as a picture next; that must not fail in any other way.
        if (qr) (void)orvel::decode_image(*qr);
    }
    return 0;
}
