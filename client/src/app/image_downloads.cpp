#include "app/image_downloads.hpp"

#include <tuple>

namespace orvel {

void DownloadQueue::want(const std::string& reference, float distance, bool is_new) {
    if (is_new) {
        waiting_.insert_or_assign(reference, Wanted{distance, frame_, asked_++});
        return;
    }
    if (auto it = waiting_.find(reference); it != waiting_.end()) {
        it->second.distance = distance;
        it->second.frame = frame_;
    }
}

std::optional<std::string> DownloadQueue::start_next() {
    if (in_flight_ >= IN_FLIGHT_MAX || waiting_.empty()) return std::nullopt;
    const auto rank = [&](const Wanted& w) { return std::make_tuple(w.frame != frame_, w.distance, w.order); };
    auto best = waiting_.begin();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
        if (rank(it->second) < rank(best->second)) best = it;
    std::string reference = best->first;
    waiting_.erase(best);
    ++in_flight_;
    return reference;
}

}  // namespace orvel
