#include "shell/running_copy.hpp"

#include <charconv>
#include <chrono>
#include <optional>
#include <string>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#include <unistd.h>
#endif

namespace orvel {

void ShowRequests::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void ShowRequests::ask() {
    asked_.store(true);
    std::lock_guard lock(mutex_);
    if (wake_) wake_();
}

#ifndef _WIN32

namespace {

// The ask: a signal, which only this user's processes (and the superuser's) may send.
constexpr int SHOW_SIGNAL = SIGUSR1;

sigset_t show_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SHOW_SIGNAL);
    return set;
}

std::optional<pid_t> holder_of(const std::filesystem::path& file) {
    const auto note = LockFile::read_note(file);
    if (!note) return std::nullopt;
    long pid = 0;
    const auto [end, error] = std::from_chars(note->data(), note->data() + note->size(), pid);
    // 0, 1 and negative numbers would signal a process group, init or everything.
    if (error != std::errc() || pid <= 1 || static_cast<pid_t>(pid) != pid) return std::nullopt;
    return static_cast<pid_t>(pid);
}

}  // namespace

RunningCopy::RunningCopy(const std::filesystem::path& folder) : file_(folder / std::string(RUNNING_LOCK_NAME)) {
    // Blocked here, so every thread started later inherits the mask and the signal reaches only
    // the listener; unblocked, its default action would end the program.
    const sigset_t set = show_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    lock_ = std::make_unique<LockFile>(file_, std::chrono::milliseconds(0));
    if (!lock_->held()) return;
    lock_->write_note(std::to_string(::getpid()));
    listener_ = std::thread([this, requests = requests_] {
        const sigset_t wanted = show_signal_set();
        for (;;) {
            int received = 0;
            if (sigwait(&wanted, &received) != 0) continue;
            if (stopping_.load()) return;
            requests->ask();
        }
    });
}

RunningCopy::~RunningCopy() {
    if (listener_.joinable()) {
        stopping_.store(true);
        pthread_kill(listener_.native_handle(), SHOW_SIGNAL);
        listener_.join();
    }
}

bool RunningCopy::show_running_copy() const {
    // The holder writes its number just after taking the lock: a start in that moment waits a little.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (const auto pid = holder_of(file_)) return ::kill(*pid, SHOW_SIGNAL) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

#endif

}  // namespace orvel
