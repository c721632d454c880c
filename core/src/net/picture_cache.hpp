// Pictures kept on disk between runs (and the last catalogue and site answers beside them), by the
// rules a browser's cache keeps: a folder of flat files,
// each named by the SHA-256 of the full address it came from, written whole through a temporary
// file in the same folder, checked when read back and evicted least recently used first once the
// folder passes its budget. Nothing but the address, the validators and the body is stored: the
// requests that fill it carry no credential.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/api_client.hpp"

namespace orvel {

inline constexpr std::string_view PICTURE_CACHE_DIR_NAME = "orvel-cache";
inline constexpr std::uint64_t PICTURE_CACHE_BUDGET = 256ull * 1024 * 1024;

// What a Cache-Control header allows.
struct CacheControl {
    bool no_store = false;
    bool no_cache = false;
    std::int64_t max_age = -1;  // seconds; -1 when not given
};
CacheControl parse_cache_control(std::string_view header);

// A picture read back from disk, whole and checked.
struct CachedPicture {
    std::vector<std::uint8_t> body;
    Validators validators;
    bool fresh = false;  // max-age has not run out: no need to ask the server
};

class PictureCache {
public:
    // Seconds since 1970; tests move it.
    using Clock = std::function<std::int64_t()>;

    // `dir` is made when missing; where it cannot be, the cache stays off (everything misses,
    // nothing is stored) and nothing is reported.
    explicit PictureCache(std::filesystem::path dir, std::uint64_t budget = PICTURE_CACHE_BUDGET, Clock now = {});

    // The stored picture for exactly this address. A file that is cut short, damaged or not this
    // address's is deleted and counts as a miss. A hit counts as a use for eviction.
    std::optional<CachedPicture> load(const std::string& url);

    enum class Keep {
        ByHeaders,  // a picture: worth keeping only with a validator or a freshness lifetime
        Always,     // the last catalogue: shown when the service cannot be reached, so kept anyway
    };

    // A complete 200 answer: stored when its headers allow it (never with no-store) and `keep`
    // says so; otherwise any stored copy for the address goes (it no longer describes what the
    // server sends).
    void store(const std::string& url, const FetchReply& reply, Keep keep = Keep::ByHeaders);

    // A 304 answer: the stored copy stays, with the lifetime and validators the answer gives.
    void refresh(const std::string& url, const FetchReply& reply);

    void forget(const std::string& url);

    // Reads the folder's listing, once; every other call does it first if it was not done yet.
    void open();

    // Whether a copy of `url` is listed, from memory once the folder has been read.
    bool has(const std::string& url);

    bool enabled() const;
    std::uint64_t stored_bytes() const;
    std::filesystem::path file_for(const std::string& url) const;

private:
    struct Entry {
        std::uint64_t size = 0;
        std::uint64_t used = 0;  // larger is more recent
    };
    struct Meta {
        std::string url;
        Validators validators;
        std::int64_t stored_at = 0;
        std::int64_t max_age = -1;
        bool no_cache = false;
    };

    enum class Read { Ok, Missing, Damaged, NotThisAddress };
    struct Found {
        Read read = Read::Missing;
        Meta meta;
        std::vector<std::uint8_t> body;
    };
    struct Written {
        std::filesystem::path temp;
        std::uint64_t size = 0;
    };

    // File work happens outside the lock, so one worker's write does not hold up another's lookup;
    // only the index and the final rename are under it.
    Found read_entry(const std::string& name, const std::string& url) const;
    std::optional<Written> write_temp(const std::string& name, const Meta& meta, const std::vector<std::uint8_t>& body);
    // Lists a renamed entry in the index and evicts down to the budget.
    void commit_locked(const std::string& name, const Written& written);
    void scan_locked();
    void remove_locked(const std::string& name);
    // Marks a file as just used for the next run's eviction order: its time, strictly later than
    // every time this cache has seen, so files touched within one clock tick keep their order.
    void stamp_locked(const std::string& name);
    void evict_locked(const std::string& keep);
    // Looks the name up (scanning the folder the first time); false when the cache is off or has none.
    bool has_entry(const std::string& name);
    void store_entry(const std::string& name, const Meta& meta, const std::vector<std::uint8_t>& body);

    std::filesystem::path dir_;
    std::uint64_t budget_;
    Clock now_;
    mutable std::mutex mutex_;
    bool enabled_ = false;
    bool scanned_ = false;
    std::map<std::string, Entry> entries_;  // by file name
    std::uint64_t total_ = 0;
    std::uint64_t use_counter_ = 0;
    std::int64_t last_stamp_ = 0;  // the newest use stamped on an entry file (files/file_stamp.hpp)
    std::atomic<std::uint64_t> temp_counter_{0};
};

}  // namespace orvel
