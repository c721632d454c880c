// One running copy per folder of files on Linux: the first start of an installation holds a lock
// file in that folder for as long as it runs and writes its process id into it; a later start of
// the same installation finds the lock held, asks the running copy (a signal only this user may
// send it) to bring its window to the front, and ends before it reads or writes any other file.
// Copies kept in folders of their own (as the tests start them) never meet. Windows has its own
// rule (windows_conventions.hpp).
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "files/lock_file.hpp"

namespace orvel {

inline constexpr std::string_view RUNNING_LOCK_NAME = "orvel-client.lock";

// Asks made by later starts to show the window, taken by the frame loop.
class ShowRequests {
public:
    // Called by the frame loop while its window exists; `wake` gets the loop out of its wait.
    void set_wake(std::function<void()> wake);
    // From any thread: a later start asked.
    void ask();
    // Once per ask (or several asks together).
    bool take() { return asked_.exchange(false); }

private:
    std::atomic<bool> asked_{false};
    std::mutex mutex_;
    std::function<void()> wake_;
};

#ifndef _WIN32

class RunningCopy {
public:
    // Call first in main, before any thread starts: the signal it listens for must be blocked in
    // every thread but its own.
    explicit RunningCopy(const std::filesystem::path& folder);
    ~RunningCopy();
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;

    // False when another copy of this installation already runs. A folder where no lock file can
    // be made (read-only) has no other copy to find: every start there counts as the first.
    bool first() const { return !lock_->held_by_another(); }
    // For a later start: asks the running copy to show its window. False when it could not be asked.
    bool show_running_copy() const;
    // For the first copy: where the asks arrive.
    ShowRequests& requests() { return *requests_; }

private:
    std::filesystem::path file_;
    std::unique_ptr<LockFile> lock_;
    std::shared_ptr<ShowRequests> requests_ = std::make_shared<ShowRequests>();
    std::atomic<bool> stopping_{false};
    std::thread listener_;
};

#endif

}  // namespace orvel
