// A wait that another thread can cut short: a task that is to start later (a retry after its
// backoff) sleeps in it, and the window cancels it when it starts the same work sooner.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvel {

class Delay {
public:
    // Blocks for `wait` or until cancel(); true when the time ran out, false when cancelled.
    bool wait_for(std::chrono::steady_clock::duration wait) {
        std::unique_lock lock(mutex_);
        return !cancelled_changed_.wait_for(lock, wait, [this] { return cancelled_; });
    }

    void cancel() {
        {
            const std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        cancelled_changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cancelled_changed_;
    bool cancelled_ = false;
};

}  // namespace orvel
