#include "files/atomic_replace.hpp"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <thread>
#else
#include <cstdio>
#endif

namespace orvel {

#ifdef _WIN32

namespace {

// Errors another program's open handle causes; they go away when it closes the file.
bool held_by_someone(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// Access is also denied for good when the target is read-only; waiting would not help then.
bool read_only(const std::filesystem::path& target) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace

bool atomic_replace(const std::filesystem::path& temp, const std::filesystem::path& target) {
    using Clock = std::chrono::steady_clock;
    const auto give_up_at = Clock::now() + REPLACE_RETRY_FOR;
    // Short pauses first: most holders let go within a few tens of milliseconds.
    auto pause = std::chrono::milliseconds(10);
    for (;;) {
        if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD error = GetLastError();
        if (!held_by_someone(error) || read_only(target)) return false;
        const auto now = Clock::now();
        if (now >= give_up_at) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, give_up_at - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
}

#else

bool atomic_replace(const std::filesystem::path& temp, const std::filesystem::path& target) {
    // POSIX rename replaces a file that others hold open; nothing to wait for.
    return std::rename(temp.c_str(), target.c_str()) == 0;
}

#endif

}  // namespace orvel
