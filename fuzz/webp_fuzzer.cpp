// The WebP path of the picture decoder (still pictures and animations) over any downloaded bytes,
// whole and reduced for a box: whatever it accepts stays within the size limits and is
// consistent between the two reads.
#include <cstddef>
#include <cstdint>
#include <span>

#include "picture_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvel::fuzz::check_picture(std::span<const std::uint8_t>(data, size), {'R', 'I', 'F', 'F'});
    return 0;
}
