#include "files/lock_file.hpp"

#include "files/atomic_replace.hpp"
#include "files/file_handle.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvel {

#ifdef _WIN32

LockFile::LockFile(const std::filesystem::path& file, std::chrono::milliseconds wait) {
    // Shared with nobody: a second opener is told the file is in use, and waits.
    bool others = false;
    held_ = retry_while_held(
        [&] {
            HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                handle_ = h;
                return FileTry::Done;
            }
            others = held_open_elsewhere(GetLastError());
            return others ? FileTry::Held : FileTry::Failed;
        },
        wait);
    busy_ = !held_ && others;
}

LockFile::~LockFile() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

#else

namespace {

// The mode of an open file that is a regular file of this user's; nothing for anything else.
std::optional<mode_t> own_regular_file(const FileDescriptor& fd) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
    return info.st_mode;
}

// The lock file, if it is a regular file of this user's; none otherwise.
FileDescriptor open_own_lock_file(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.valid()) return fd;
    const std::optional<mode_t> mode = own_regular_file(fd);
    if (!mode) return FileDescriptor();
    // Made by hand or under another umask: nobody else needs to open it.
    if ((*mode & 0777) != 0600) ::fchmod(fd.get(), 0600);
    return fd;
}

}  // namespace

LockFile::LockFile(const std::filesystem::path& file, std::chrono::milliseconds wait) {
    fd_ = open_own_lock_file(file);
    if (!fd_.valid()) {
        // Whoever planted what stands there could hold it for ever: it goes, and the lock is made
        // anew. Where it cannot go (a folder this user may not change), no lock is taken.
        struct stat info {};
        if (::lstat(file.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) ::rmdir(file.c_str());
            else ::unlink(file.c_str());
        }
        fd_ = open_own_lock_file(file);
    }
    if (!fd_.valid()) return;
    bool others = false;
    held_ = retry_while_held(
        [&] {
            if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return FileTry::Done;
            others = errno == EWOULDBLOCK;
            return others || errno == EINTR ? FileTry::Held : FileTry::Failed;
        },
        wait);
    busy_ = !held_ && others;
}

LockFile::~LockFile() = default;  // closing the file lets go of the flock with it

bool LockFile::write_note(std::string_view text) {
    return held_ && ::ftruncate(fd_.get(), 0) == 0 && write_all_at(fd_.get(), 0, text);
}

std::optional<std::string> LockFile::read_note(const std::filesystem::path& file) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // Only what this user's own lock file says counts.
    if (!fd.valid() || !own_regular_file(fd)) return std::nullopt;
    char buffer[64];
    const ssize_t got = ::pread(fd.get(), buffer, sizeof buffer, 0);
    if (got < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(got));
}

#endif

}  // namespace orvel
