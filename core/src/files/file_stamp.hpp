// A file's modification time as a number that orders, at the file system's own resolution. The
// standard library's clock on MinGW reads and sets whole seconds only, so files touched within
// one second would all look alike; these ask the system directly.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvel {

// Units of a stamp: 100 ns on Windows, 1 ns elsewhere. Only differences and order mean anything.
std::optional<std::int64_t> file_stamp(const std::filesystem::path& file);
bool set_file_stamp(const std::filesystem::path& file, std::int64_t stamp);
std::int64_t stamp_now();

// The smallest step between two stamps that every file system here keeps apart (10 µs).
std::int64_t stamp_step();

}  // namespace orvel
