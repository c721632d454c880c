// Pictures from the network through the disk cache: a conditional request where a copy is kept,
// the answer stored by its headers, and one request for an address however many ask for it at once.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/api_client.hpp"
#include "net/picture_cache.hpp"

namespace orvel {

struct PictureFetch {
    enum class Kind {
        Unchanged,  // 304: the copy the caller holds is current
        New,        // a body to use (and, where its headers allow, now on disk)
        Failed,     // no response, an error status, or a body that broke off
    };
    Kind kind = Kind::Failed;
    // Failed because of the link or the server (no response, a stall, a body that broke off, a
    // 5xx): asking again later may bring it. A 4xx is the picture's own answer and stays.
    bool transient = false;
    // The server answered with less than 500: whatever else failed, the link to it works.
    bool link_works = false;
    std::vector<std::uint8_t> body;  // New only; cut at the byte cap like any picture download
};

class PictureFetcher {
public:
    // Without a cache every fetch is a plain GET, as if no copy were ever kept.
    explicit PictureFetcher(std::shared_ptr<PictureCache> cache) : cache_(std::move(cache)) {}

    // Reads the cache folder's listing (once), so later lookups touch memory only.
    void open() {
        if (cache_) cache_->open();
    }

    // Whether a disk copy of `url` is listed (memory only, after the folder's first reading).
    bool has_copy(const std::string& url) { return cache_ && cache_->has(url); }

    // The disk copy of `url`, checked; nothing is sent.
    std::optional<CachedPicture> stored(const std::string& url);

    // GET of `url`, conditional on `held` when given. The request carries no credential, so what
    // it brings may be kept. A caller asking for a URL already in flight waits for that request's
    // answer instead of sending its own.
    std::shared_ptr<const PictureFetch> fetch(ApiClient& client, const std::string& url,
                                              const std::optional<Validators>& held);

    // A stored copy that turned out unusable (it does not decode): the next fetch starts afresh.
    void forget(const std::string& url);

    // Callers waiting for another's request of `url` (tests watch the sharing happen).
    int waiting_for(const std::string& url);

private:
    struct InFlight {
        std::shared_ptr<const PictureFetch> answer;  // null until it arrives
        int waiters = 0;
    };
    std::shared_ptr<PictureCache> cache_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<std::string, std::shared_ptr<InFlight>> in_flight_;
};

}  // namespace orvel
