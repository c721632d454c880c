// Trying again after a failure: how long to wait, and which services' links were last seen down,
// so that the first answer after an outage lets whatever waits go at once.
#pragma once
#include <chrono>
#include <set>
#include <string>

namespace orvel {

// Waits that double from `first` up to `most`.
struct Backoff {
    std::chrono::milliseconds first;
    std::chrono::milliseconds most;

    // The wait after `failures` failures in a row (1: the first).
    std::chrono::milliseconds after(int failures) const {
        std::chrono::milliseconds wait = first;
        for (int i = 1; i < failures && wait < most; ++i) wait *= 2;
        return wait < most ? wait : most;
    }
};

// A picture that failed on the link: 2 s, then doubling to a minute, as long as a screen wants it.
inline constexpr Backoff PICTURE_BACKOFF{std::chrono::seconds(2), std::chrono::seconds(60)};
// The catalogue: 3 s, then doubling to a minute.
inline constexpr Backoff CATALOGUE_BACKOFF{std::chrono::seconds(3), std::chrono::seconds(60)};

// Window thread only. Origins are those of origin_of (api_client.hpp).
class LinkWatch {
public:
    // A request to `origin` got no response, or its transfer stalled.
    void lost(const std::string& origin) {
        if (!origin.empty()) down_.insert(origin);
    }
    // A request to `origin` was answered. True when its link had been seen down: it is back.
    bool answered(const std::string& origin) { return down_.erase(origin) > 0; }
    bool down(const std::string& origin) const { return down_.count(origin) > 0; }

private:
    std::set<std::string> down_;
};

}  // namespace orvel
