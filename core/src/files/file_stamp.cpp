/*
 * Reads, sets and takes modification times as one 64-bit integer, with a separate implementation
 * for Windows and for POSIX. On each platform all three share one unit and one starting point, so
 * a file's stamp compares directly with the current time. No state is kept between calls.
 */
#include "files/file_stamp.hpp"

#ifdef _WIN32
#include <windows.h>

#include <memory>
#else
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#endif

namespace orvel {

#ifdef _WIN32

namespace {

std::int64_t from_filetime(const FILETIME& t) {
    // Widened before the shift, since a DWORD has only 32 bits: high 1 and low 5 give 4294967301.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};

}  // namespace

std::optional<std::int64_t> file_stamp(const std::filesystem::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return from_filetime(data.ftLastWriteTime);
}

bool set_file_stamp(const std::filesystem::path& file, std::int64_t stamp) {
    const HANDLE raw = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) return false;
    // Taken over only after the check above: INVALID_HANDLE_VALUE is not null, so the deleter
    // would run on it.
    const std::unique_ptr<void, HandleCloser> handle(raw);
    const auto bits = static_cast<std::uint64_t>(stamp);
    FILETIME t{static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
    return SetFileTime(handle.get(), nullptr, nullptr, &t) != 0;
}

std::int64_t stamp_now() {
    FILETIME t;
    GetSystemTimeAsFileTime(&t);
    return from_filetime(t);
}

// 100 units of 100 ns make 10 µs.
std::int64_t stamp_step() { return 100; }

#else

namespace {

constexpr std::int64_t NS = 1'000'000'000;

}  // namespace

std::optional<std::int64_t> file_stamp(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * NS + st.st_mtim.tv_nsec;
}

bool set_file_stamp(const std::filesystem::path& file, std::int64_t stamp) {
    // UTIME_OMIT leaves the access time alone; a stamp of 1'500'000'000 splits into 1 s and
    // 500'000'000 ns.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(stamp / NS), static_cast<long>(stamp % NS)}};
    return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
}

std::int64_t stamp_now() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * NS + now.tv_nsec;
}

std::int64_t stamp_step() { return 10'000; }

#endif

}  // namespace orvel
