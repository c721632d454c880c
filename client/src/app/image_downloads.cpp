/*
 * Decides which picture each download worker takes next and how many workers may run. A reference
 * enters the waiting map through add, moves to the running map when next_job hands it out, and
 * leaves it in finished. Rechecks sit in a separate list that is served once the map is empty.
 * Every public method takes the one mutex; helpers ending in _locked rely on the caller holding
 * it, since locking again would deadlock.
 */
#include "app/image_downloads.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

namespace orvel {

void DownloadQueue::new_frame() {
    const std::lock_guard lock(mutex_);
    // Entries stamped with this number or the one before count as drawn lately: at frame 8, stamps
    // 7 and 8 do, 6 does not.
    ++frame_;
}

void DownloadQueue::add(const std::string& reference, std::string url, float distance, bool again,
                        std::shared_ptr<const std::vector<std::uint8_t>> compressed) {
    const std::lock_guard lock(mutex_);
    Wanted wanted{std::move(url), distance, frame_, asked_++};
    // Bytes in memory take no link, like a disk copy.
    if (compressed) wanted.kept = true;
    wanted.again = again;
    wanted.compressed = std::move(compressed);
    // Asking again for a reference still waiting replaces its entry, so it also gets a new place
    // in the order.
    waiting_.insert_or_assign(reference, std::move(wanted));
}

void DownloadQueue::want(const std::string& reference, float distance) {
    const std::lock_guard lock(mutex_);
    if (auto it = waiting_.find(reference); it != waiting_.end()) {
        it->second.distance = distance;
        it->second.frame = frame_;
    } else if (auto run = running_.find(reference); run != running_.end()) {
        run->second.distance = distance;
    }
}

bool DownloadQueue::view_waits_locked() const {
    for (const auto& [reference, w] : waiting_)
        if (in_view(w)) return true;
    // A disk read in progress does not hold the link, so it keeps nobody back.
    for (const auto& [reference, r] : running_)
        if (r.on_link && r.distance <= 0.0f) return true;
    return false;
}

int DownloadQueue::prefetching_locked() const {
    int n = 0;
    for (const auto& [reference, r] : running_) n += r.on_link && r.distance > 0.0f;
    return n;
}

bool DownloadQueue::kept_locked(Wanted& w, const OnDisk& on_disk) {
    // The answer is remembered even when it is no, and a missing callback counts as no.
    if (!w.kept) w.kept = on_disk && on_disk(w.url);
    return *w.kept;
}

bool DownloadQueue::may_start_locked(Wanted& w, bool view_waits, bool prefetch_free, const OnDisk& on_disk) const {
    // The disk lookup comes last, so it is made only when nothing else lets the job start.
    return !view_waits || in_view(w) || prefetch_free || kept_locked(w, on_disk);
}

int DownloadQueue::workers_to_start(const OnDisk& on_disk) {
    const std::lock_guard lock(mutex_);
    int jobs = static_cast<int>(waiting_.size() + rechecks_.size());
    if (view_waits_locked()) {
        // Those on screen and disk copies go now; the rest share what prefetch may still take.
        int now = 0;
        int others = static_cast<int>(rechecks_.size());
        for (auto& [reference, w] : waiting_) {
            if (in_view(w) || kept_locked(w, on_disk)) ++now;
            else ++others;
        }
        // With 3 waiting on screen, 20 uncached ones off it and a prefetch allowance of 0, this
        // gives 3 + min(20, 0) = 3 jobs.
        jobs = now + std::min(others, std::max(0, PREFETCH_BESIDE_VIEW - prefetching_locked()));
    }
    const int more = std::min(IN_FLIGHT_MAX - workers_, jobs);
    if (more <= 0) return 0;
    // Counted before the threads exist, so the next frame does not start them a second time.
    workers_ += more;
    return more;
}

std::vector<std::string> DownloadQueue::worker_not_started() {
    const std::lock_guard lock(mutex_);
    --workers_;
    std::vector<std::string> abandoned;
    // While another worker runs, the waiting entries stay for it to take.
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

std::optional<DownloadQueue::Job> DownloadQueue::next_job(const OnDisk& on_disk) {
    const std::lock_guard lock(mutex_);
    const bool view_waits = view_waits_locked();
    const bool prefetch_free = prefetching_locked() < PREFETCH_BESIDE_VIEW;
    // Tuples compare left to right and false sorts before true: lately drawn at 0, lately drawn at
    // 300, then a stale one at 0.
    const auto rank = [&](const Wanted& w) { return std::make_tuple(!drawn_lately(w), w.distance, w.order); };
    auto best = waiting_.end();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (best != waiting_.end() && !(rank(it->second) < rank(best->second))) continue;
        if (may_start_locked(it->second, view_waits, prefetch_free, on_disk)) best = it;
    }
    if (best != waiting_.end()) {
        // Settled before the URL is moved out below, because the lookup may still need it.
        const bool kept = kept_locked(best->second, on_disk);
        Job job{best->first, std::move(best->second.url), std::nullopt, kept, best->second.again,
                std::move(best->second.compressed)};
        running_[job.reference] = Running{best->second.distance, !job.on_disk};
        waiting_.erase(best);
        return job;
    }
    // Checks of pictures already drawn go last: a current copy changes nothing on screen.
    if (waiting_.empty() && !rechecks_.empty() && (!view_waits || prefetch_free)) {
        Job job = std::move(rechecks_.front());
        rechecks_.erase(rechecks_.begin());
        // The largest distance makes a check count as an off-screen transfer.
        running_[job.reference] = Running{std::numeric_limits<float>::max(), true};
        return job;
    }
    // Done under the same lock as the search, so a job added afterwards finds this worker already
    // gone from the count.
    --workers_;
    return std::nullopt;
}

void DownloadQueue::finished(const std::string& reference) {
    const std::lock_guard lock(mutex_);
    running_.erase(reference);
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
