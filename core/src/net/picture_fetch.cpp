/*
 * Serves pictures by URL from disk or network, and lets simultaneous callers of one URL share a
 * single request. The first caller puts a slot in the map, sends the request with the mutex
 * released, then publishes its answer in the slot and wakes the others. An exception during the
 * exchange becomes a Failed answer, so waiters are released then too.
 */
#include "net/picture_fetch.hpp"

namespace orvel {

std::optional<CachedPicture> PictureFetcher::stored(const std::string& url) {
    if (!cache_) return std::nullopt;
    return cache_->load(url);
}

// The caller sending the request is not counted: three simultaneous callers give 2.
int PictureFetcher::waiting_for(const std::string& url) {
    const std::lock_guard lock(mutex_);
    const auto it = in_flight_.find(url);
    return it == in_flight_.end() ? 0 : it->second->waiters;
}

void PictureFetcher::forget(const std::string& url) {
    if (cache_) cache_->forget(url);
}

std::shared_ptr<const PictureFetch> PictureFetcher::fetch(ApiClient& client, const std::string& url,
                                                          const std::optional<Validators>& held) {
    std::shared_ptr<InFlight> slot;
    {
        std::unique_lock lock(mutex_);
        for (auto it = in_flight_.find(url); it != in_flight_.end(); it = in_flight_.find(url)) {
            // Holds its own reference, since the sender erases the map entry before this waiter
            // can read the answer.
            const std::shared_ptr<InFlight> theirs = it->second;
            ++theirs->waiters;
            arrived_.wait(lock, [&] { return theirs->answer != nullptr; });
            --theirs->waiters;
            // "Unchanged" speaks of a copy this caller does not hold: it needs the body itself.
            if (theirs->answer->kind != PictureFetch::Kind::Unchanged || held) return theirs->answer;
        }
        slot = std::make_shared<InFlight>();
        in_flight_.emplace(url, slot);
    }

    auto answer = std::make_shared<PictureFetch>();
    try {
        FetchReply reply = client.fetch(url, held.value_or(Validators{}), IMAGE_BYTES_MAX);
        // A whole 404 gives true, so it is not transient; a 503 or a 200 that broke off gives
        // false.
        answer->link_works = reply.status != 0 && reply.status < 500 && reply.complete;
        if (reply.status == 304 && held) {
            answer->kind = PictureFetch::Kind::Unchanged;
            if (cache_) cache_->refresh(url, reply);
        } else if (reply.status != 0 && reply.status < 400 && reply.complete) {
            answer->kind = PictureFetch::Kind::New;
            // Must precede the move below, which takes the body out of the reply.
            if (cache_) cache_->store(url, reply);
            answer->body = std::move(reply.body);
        } else {
            // An address that is not a web URL fails the same way every time.
            answer->transient = !answer->link_works && !origin_of(url).empty();
        }
    } catch (...) {
        answer->kind = PictureFetch::Kind::Failed;  // out of memory, most likely: it may pass later
        answer->transient = true;
    }

    {
        const std::lock_guard lock(mutex_);
        // Set and erased under one lock, so a waiter that loops again finds a newer request or
        // none, not this answered one.
        slot->answer = answer;
        in_flight_.erase(url);
    }
    arrived_.notify_all();
    return answer;
}

}  // namespace orvel
