// A lock on a file of its own, beside the files it guards, held for as long as the object lives.
// On POSIX systems an flock() on a file created mode 0600 and never opened through a link; a file
// in its place that is not a regular file of this user's (another user's, planted to hold everyone
// up, or a link leading elsewhere) is removed and made anew, and where that is not possible the
// lock is not taken. On Windows an exclusive open of the file, which nobody else can then open.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#ifndef _WIN32
#include "files/file_handle.hpp"
#endif

namespace orvel {

class LockFile {
public:
    // Waits up to `wait` for another holder to let go.
    LockFile(const std::filesystem::path& file, std::chrono::milliseconds wait);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    bool held() const { return held_; }
    // Not held because another holder kept it for the whole wait (rather than because no lock
    // file could be made here at all, as in a folder this user cannot write).
    bool held_by_another() const { return busy_; }
#ifndef _WIN32
    // While held: replaces the file's content (a few bytes that tell others who holds it). On
    // Windows nobody else can open the held file to read it.
    bool write_note(std::string_view text);
    // What the holder wrote; nothing when the file cannot be read.
    static std::optional<std::string> read_note(const std::filesystem::path& file);
#endif

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    FileDescriptor fd_;
#endif
    bool held_ = false;
    bool busy_ = false;
};

}  // namespace orvel
