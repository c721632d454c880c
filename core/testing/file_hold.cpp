/*
 * Takes a hold on the path in the constructor and undoes it in release(), which the destructor
 * also calls. On Linux the immutable attribute is tried first and a folder's write bits second;
 * by_mode_ tells release() which of the two to undo, and mode_ keeps the permissions to put back.
 */
#include "file_hold.hpp"

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace orvel::testing {
namespace {

#if defined(__linux__)
// Sets or clears the immutable attribute; true when the file then has the wanted state.
bool set_immutable(const std::filesystem::path& path, bool on) {
    // O_NOFOLLOW makes the open fail on a symbolic link, so the attribute is not set on the link's
    // target; O_NONBLOCK keeps it from waiting on a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // Read back after setting, so true means the file system kept the flag, not just that it
        // took the call.
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
             ((flags & FS_IMMUTABLE_FL) != 0) == on;
    }
    ::close(fd);
    return ok;
}
#endif

}  // namespace

FileHold::FileHold(std::filesystem::path path) : path_(std::move(path)) {
#ifdef _WIN32
    if (std::filesystem::is_directory(path_)) return;
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    handle_ = reinterpret_cast<std::intptr_t>(h);
    holding_ = true;
#elif defined(__linux__)
    holding_ = set_immutable(path_, true);
    // Without the privilege, a folder that is not writable refuses new and removed entries too.
    if (!holding_ && ::geteuid() != 0 && std::filesystem::is_directory(path_)) {
        std::error_code ec;
        mode_ = std::filesystem::status(path_, ec).permissions();
        std::filesystem::permissions(path_, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                                std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove, ec);
        // The changed mode counts as a hold only if writing is now refused; otherwise the old mode
        // goes back and holding() stays false.
        if (!ec && ::access(path_.c_str(), W_OK) != 0) {
            holding_ = true;
            by_mode_ = true;
        } else {
            std::filesystem::permissions(path_, mode_, ec);
        }
    }
#endif
}

FileHold::~FileHold() { release(); }

void FileHold::release() {
    if (!holding_) return;
    // Cleared first, so the destructor's call after an explicit release() does nothing.
    holding_ = false;
#ifdef _WIN32
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
#elif defined(__linux__)
    if (by_mode_) {
        std::error_code ec;
        std::filesystem::permissions(path_, mode_, ec);
    } else {
        set_immutable(path_, false);
    }
#endif
}

}  // namespace orvel::testing
