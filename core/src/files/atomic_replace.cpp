#include "files/atomic_replace.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include "files/file_handle.hpp"
#else
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#endif

namespace orvel {

namespace {

#ifdef _WIN32

// Errors another program's open handle causes; they go away when it closes the file.
bool held_by_someone(DWORD error) { return held_open_elsewhere(error) || error == ERROR_ACCESS_DENIED; }

// Access is also denied for good when the target is read-only or a folder; waiting would not help then.
bool denied_for_good(const std::filesystem::path& target) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0;
}

FileTry failure_of(DWORD error, const std::filesystem::path& target) {
    return held_by_someone(error) && !denied_for_good(target) ? FileTry::Held : FileTry::Failed;
}

#endif

}  // namespace

bool retry_while_held(const std::function<FileTry()>& once, std::chrono::milliseconds retry_for) {
    using Clock = std::chrono::steady_clock;
    const auto give_up_at = Clock::now() + retry_for;
    // Short pauses first: most holders let go within a few tens of milliseconds.
    auto pause = std::chrono::milliseconds(10);
    for (;;) {
        const FileTry outcome = once();
        if (outcome != FileTry::Held) return outcome == FileTry::Done;
        const auto now = Clock::now();
        if (now >= give_up_at) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, give_up_at - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
}

#ifdef _WIN32

bool atomic_replace(const std::filesystem::path& temp, const std::filesystem::path& target) {
    return retry_while_held([&] {
        if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return FileTry::Done;
        return failure_of(GetLastError(), target);
    });
}

FileTry remove_file_once(const std::filesystem::path& file) {
    // DeleteFileW removes a symbolic link itself, not its target.
    if (DeleteFileW(file.c_str())) return FileTry::Done;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileTry::Done;
    return failure_of(error, file);
}

#else

bool atomic_replace(const std::filesystem::path& temp, const std::filesystem::path& target) {
    // POSIX rename replaces a file that others hold open; nothing to wait for.
    return std::rename(temp.c_str(), target.c_str()) == 0;
}

FileTry remove_file_once(const std::filesystem::path& file) {
    // Nothing another program does to an open file stops an unlink here, so no failure is Held.
    if (::unlink(file.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return FileTry::Done;
    return FileTry::Failed;
}

#endif

bool remove_file(const std::filesystem::path& file) {
    return retry_while_held([&] { return remove_file_once(file); });
}

}  // namespace orvel
