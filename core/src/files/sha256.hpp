// SHA-256, for naming picture files by their address and checking what was read back from disk.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvel {

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);
// Lower-case hex of the digest (64 characters).
std::string sha256_hex(std::span<const std::uint8_t> data);
std::string sha256_hex(std::string_view text);

}  // namespace orvel
