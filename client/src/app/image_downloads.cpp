#include "app/image_downloads.hpp"

#include <algorithm>
#include <tuple>

namespace orvel {

void DownloadQueue::new_frame() {
    const std::lock_guard lock(mutex_);
    ++frame_;
}

void DownloadQueue::add(const std::string& reference, std::string url, float distance) {
    const std::lock_guard lock(mutex_);
    waiting_.insert_or_assign(reference, Wanted{std::move(url), distance, frame_, asked_++});
}

void DownloadQueue::want(const std::string& reference, float distance) {
    const std::lock_guard lock(mutex_);
    if (auto it = waiting_.find(reference); it != waiting_.end()) {
        it->second.distance = distance;
        it->second.frame = frame_;
    }
}

int DownloadQueue::workers_to_start() {
    const std::lock_guard lock(mutex_);
    const int more = std::min(IN_FLIGHT_MAX - workers_, static_cast<int>(waiting_.size() + rechecks_.size()));
    if (more <= 0) return 0;
    workers_ += more;
    return more;
}

std::vector<std::string> DownloadQueue::worker_not_started() {
    const std::lock_guard lock(mutex_);
    --workers_;
    std::vector<std::string> abandoned;
    if (workers_ == 0) {
        for (const auto& entry : waiting_) abandoned.push_back(entry.first);
        waiting_.clear();
        rechecks_.clear();  // their pictures are drawn already; they stay as they are
    }
    return abandoned;
}

void DownloadQueue::recheck(const std::string& reference, std::string url, Validators held) {
    const std::lock_guard lock(mutex_);
    rechecks_.push_back(Job{reference, std::move(url), std::move(held)});
}

std::optional<DownloadQueue::Job> DownloadQueue::next_job(const std::function<bool(const std::string& url)>& on_disk) {
    const std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
        if (!rechecks_.empty()) {
            Job job = std::move(rechecks_.front());
            rechecks_.erase(rechecks_.begin());
            return job;
        }
        --workers_;
        return std::nullopt;
    }
    // Workers ask in the middle of frames too, so a reference the last whole frame drew still
    // counts as drawn until the current frame has passed it.
    const auto rank = [&](const Wanted& w) { return std::make_tuple(w.frame + 1 < frame_, w.distance, w.order); };
    auto best = waiting_.begin();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
        if (rank(it->second) < rank(best->second)) best = it;
    Job job{best->first, std::move(best->second.url), std::nullopt, false};
    job.on_disk = on_disk && on_disk(job.url);
    waiting_.erase(best);
    return job;
}

int DownloadQueue::workers() const {
    const std::lock_guard lock(mutex_);
    return workers_;
}

std::size_t DownloadQueue::waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size() + rechecks_.size();
}

}  // namespace orvel
