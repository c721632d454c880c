#include "image/image.hpp"

#include <algorithm>

namespace orvel {

namespace {

// 6-bit value of a base64 character from either alphabet, -1 for anything else.
int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes, std::size_t line_length, std::string_view line_break) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string flat;
    flat.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? bytes[i + k] : 0u);
        for (std::size_t k = 0; k < 4; ++k) flat += k <= n ? alphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
    if (line_length == 0) return flat;
    std::string out;
    out.reserve(flat.size() + flat.size() / line_length * line_break.size());
    for (std::size_t i = 0; i < flat.size(); i += line_length) {
        if (i > 0) out += line_break;
        out.append(flat, i, line_length);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3 + text.size() % 4 + 3);
    std::uint32_t acc = 0;
    unsigned bits = 0;  // bits waiting in the accumulator beyond those already emitted
    for (unsigned char c : text) {
        // Padding and line breaks come in many shapes from payment back ends; none carries data.
        if (c == '=' || c == '\r' || c == '\n') continue;
        const int value = sextet(c);
        if (value < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(value);
        if (bits < 2) {
            bits += 6;
        } else {
            bits -= 2;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFFu));
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> qr_bytes(std::string_view qr) {
    // The part before the comma (normally "data:image/png;base64") is not trusted to say anything;
    // the decoder recognises the picture from its bytes.
    const auto comma = qr.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    return decode_base64(qr.substr(comma + 1));
}

}  // namespace orvel
