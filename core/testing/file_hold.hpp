// Keeps a file, or a folder, from being removed or written, as another program or the system does,
// until release() or the end of the object. Windows: the file opened for reading without write or
// delete sharing, as backup tools open what they copy (a folder cannot be held so). Linux: the
// immutable attribute, which takes the privilege root has (CAP_LINUX_IMMUTABLE) and a file system
// that keeps it; on a folder it refuses new and removed entries, while its files stay writable.
// Without that privilege a folder is held by taking its write permission away (a file cannot be:
// its own mode does not stop its removal).
#pragma once
#include <cstdint>
#include <filesystem>

namespace orvel::testing {

class FileHold {
public:
    explicit FileHold(std::filesystem::path path);
    ~FileHold();
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

    // False where this machine or this process cannot hold `path` (the test should then skip).
    bool holding() const { return holding_; }
    void release();

private:
    std::filesystem::path path_;
    bool holding_ = false;
    std::intptr_t handle_ = -1;  // Windows: the handle kept open
    bool by_mode_ = false;       // Linux without the privilege: a folder's write bits taken away
    std::filesystem::perms mode_ = std::filesystem::perms::none;
};

}  // namespace orvel::testing
