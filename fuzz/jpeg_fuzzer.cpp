// The JPEG path of the picture decoder over any downloaded bytes, whole and reduced for a box:
// whatever it accepts stays within the size limits and is consistent between the two reads.
#include <cstddef>
#include <cstdint>
#include <span>

#include "picture_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every input is read as a JPEG: a mutation that breaks the start marker would only test the
    // format check, which is three bytes long.
    orvel::fuzz::check_picture(std::span<const std::uint8_t>(data, size), {0xFF, 0xD8, 0xFF});
    return 0;
}
