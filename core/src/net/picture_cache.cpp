/*
 * Keeps each downloaded body in one file, made of a marker line, a line of JSON and the raw body,
 * and holds an index of sizes and recency under mutex_. A lookup lists the folder if that is still
 * to be done, reads and checks the file without the lock, then locks again to record the use. A
 * write fills a temporary file, renames it over the entry and only then updates the index and
 * evicts down to the budget. Methods ending in _locked expect the caller to hold mutex_; it is not
 * recursive, so they must not call a method that locks it.
 */
#include "net/picture_cache.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "files/atomic_replace.hpp"
#include "files/file_stamp.hpp"
#include "files/sha256.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// Every entry starts with this line. Changing it makes read_entry report the files already on disk
// as damaged, and they are deleted as they are looked up.
constexpr std::string_view MAGIC = "ORVELPIC1\n";
constexpr std::string_view ENTRY_SUFFIX = ".pic";
// Comes after the full entry name, as in "<64 hex digits>.pic.tmp1-...", so a half-written file
// never passes is_entry_name.
constexpr std::string_view TEMP_MARK = ".tmp";
// A temporary file this old was left by a run that ended mid-write; a younger one may be another
// copy of the program writing right now.
constexpr auto STALE_TEMP_AGE = std::chrono::hours(1);

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Strips spaces and tabs only. Blank text returns early because substr would throw with npos as
// its start.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last + 1 - first);
}

// An entry name is 64 lower-case hex digits and ".pic", 68 characters in all. Other files in the
// folder are neither counted nor evicted.
bool is_entry_name(const std::string& name) {
    if (name.size() != 64 + ENTRY_SUFFIX.size() || !name.ends_with(ENTRY_SUFFIX)) return false;
    return std::all_of(name.begin(), name.begin() + 64,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::int64_t system_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Takes one directive per turn, and a later duplicate overwrites an earlier one. From `private,
// max-age="120"` the first turn matches nothing; the second cuts at '=', drops the quotes and sets
// max_age to 120. A max-age that is not all digits leaves the value as it was, and one of more
// than nine digits never reaches stoll, which could throw on it.
CacheControl parse_cache_control(std::string_view header) {
    CacheControl cc;
    while (!header.empty()) {
        const auto comma = header.find(',');
        const std::string directive = lower(trim(header.substr(0, comma)));
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        const auto equals = directive.find('=');
        const std::string name(trim(std::string_view(directive).substr(0, equals)));
        std::string_view value = equals == std::string::npos ? std::string_view() : trim(std::string_view(directive).substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (name == "no-store") {
            cc.no_store = true;
        } else if (name == "no-cache") {
            cc.no_cache = true;
        } else if (name == "max-age" && !value.empty() &&
                   std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // A lifetime too long to count is as good as a year: nothing here lives longer.
            cc.max_age = value.size() > 9 ? 365ll * 24 * 3600 : std::stoll(std::string(value));
        }
    }
    return cc;
}

// Only makes the folder; its listing waits for open() or the first lookup. An existing folder is
// no error to create_directories, so the error code decides and not its return value.
PictureCache::PictureCache(fs::path dir, std::uint64_t budget, Clock now)
    : dir_(std::move(dir)), budget_(budget), now_(now ? std::move(now) : Clock(system_seconds)) {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    enabled_ = !ec && fs::is_directory(dir_, ec);
}

bool PictureCache::enabled() const {
    const std::lock_guard lock(mutex_);
    return enabled_;
}

std::uint64_t PictureCache::stored_bytes() const {
    const std::lock_guard lock(mutex_);
    return total_;
}

// Takes no lock: dir_ does not change after construction.
fs::path PictureCache::file_for(const std::string& url) const {
    return dir_ / (sha256_hex(url) + std::string(ENTRY_SUFFIX));
}

void PictureCache::scan_locked() {
    if (scanned_) return;
    // Set before the listing, so a folder that fails to list is not tried again at every lookup;
    // whatever was found up to the failure is used.
    scanned_ = true;
    std::error_code ec;
    struct OnDisk {
        std::string name;
        std::uint64_t size;
        std::int64_t stamp;
    };
    std::vector<OnDisk> found;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code item_ec;
        if (!it->is_regular_file(item_ec)) continue;
        const auto time = it->last_write_time(item_ec);
        if (item_ec) continue;
        // Tested before the entry name, since a temporary file would fail that test and never be
        // cleaned up.
        if (name.find(TEMP_MARK) != std::string::npos) {
            if (now - time > STALE_TEMP_AGE) fs::remove(it->path(), item_ec);
            continue;
        }
        if (!is_entry_name(name)) continue;
        const auto size = it->file_size(item_ec);
        const auto stamp = file_stamp(it->path());
        if (item_ec || !stamp) continue;
        found.push_back({name, size, *stamp});
    }
    // Last use across runs is the file's time: a hit touches it.
    std::sort(found.begin(), found.end(), [](const OnDisk& a, const OnDisk& b) { return a.stamp < b.stamp; });
    // Oldest first, so the counter turns file times into ranks: stamps 50, 70 and 90 get uses 1, 2
    // and 3. Uses in this run then rank above all of them.
    for (const OnDisk& f : found) {
        entries_[f.name] = Entry{f.size, ++use_counter_};
        total_ += f.size;
        last_stamp_ = std::max(last_stamp_, f.stamp);
    }
    // The folder may already be over the budget, for instance when this run was given a smaller
    // one.
    evict_locked({});
}

// Also works for a name the index does not list, which store_entry needs after a failed write. The
// index entry goes even if the file could not be deleted.
void PictureCache::remove_locked(const std::string& name) {
    std::error_code ec;
    fs::remove(dir_ / name, ec);
    if (auto it = entries_.find(name); it != entries_.end()) {
        // Takes off the size recorded in the index, the same number that was added, so the
        // unsigned total cannot wrap.
        total_ -= it->second.size;
        entries_.erase(it);
    }
}

void PictureCache::stamp_locked(const std::string& name) {
    // With the last stamp at 100 and a step of 1, a clock that still says 100, or was set back to
    // 90, gives 101.
    last_stamp_ = std::max(stamp_now(), last_stamp_ + stamp_step());
    set_file_stamp(dir_ / name, last_stamp_);
}

// Drops the entry with the lowest use until the total fits, passing over `keep`. With a budget of
// 4000, a fourth entry of 1200 bytes makes 4800, and one eviction brings it back to 3600.
void PictureCache::evict_locked(const std::string& keep) {
    while (total_ > budget_) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->first != keep && (oldest == entries_.end() || it->second.used < oldest->second.used)) oldest = it;
        if (oldest == entries_.end()) return;
        remove_locked(oldest->first);
    }
}

// Changes no shared state, so it runs without the lock; acting on the outcome is left to the
// caller. A file that cannot be opened or read stays Missing and is not deleted for it.
PictureCache::Found PictureCache::read_entry(const std::string& name, const std::string& url) const {
    Found found;
    std::string text;
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        if (!in) return found;  // gone (evicted meanwhile, or by another copy of the program)
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return found;
    }
    // From here each early return means Damaged; only a file that passes all the checks below gets
    // another result.
    found.read = Read::Damaged;
    if (!text.starts_with(MAGIC)) return found;
    // The JSON sits on one line because dump escapes line breaks inside strings, so the first
    // newline after the marker ends it.
    const auto line_end = text.find('\n', MAGIC.size());
    if (line_end == std::string::npos) return found;
    // With exceptions off, bad JSON yields a discarded value, which is_object turns away.
    const auto meta_json = nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(MAGIC.size()),
                                                 text.begin() + static_cast<std::ptrdiff_t>(line_end), nullptr, false);
    if (!meta_json.is_object()) return found;
    std::uint64_t size = 0;
    std::string digest;
    // at() throws on a missing key and get() on a wrong type; both count as damage.
    try {
        found.meta.url = meta_json.at("url").get<std::string>();
        found.meta.validators.etag = meta_json.at("etag").get<std::string>();
        found.meta.validators.last_modified = meta_json.at("lastModified").get<std::string>();
        found.meta.stored_at = meta_json.at("storedAt").get<std::int64_t>();
        found.meta.max_age = meta_json.at("maxAge").get<std::int64_t>();
        found.meta.no_cache = meta_json.at("noCache").get<bool>();
        size = meta_json.at("size").get<std::uint64_t>();
        digest = meta_json.at("sha256").get<std::string>();
    } catch (...) {
        return found;
    }
    const std::size_t body_at = line_end + 1;
    // Finds a cut file without hashing it. body_at is at most the text's size, so the subtraction
    // cannot wrap.
    if (text.size() - body_at != size) return found;
    found.body.assign(text.begin() + static_cast<std::ptrdiff_t>(body_at), text.end());
    // Finds bytes that changed while the length stayed the same.
    if (sha256_hex(found.body) != digest) {
        found.body.clear();
        return found;
    }
    // Another address whose name collides is not this one's picture; it stays for its owner.
    found.read = found.meta.url == url ? Read::Ok : Read::NotThisAddress;
    return found;
}

// Must be called without the lock, which it takes itself when the file cannot be opened. On
// success the caller owns the temporary file and has to rename or remove it.
std::optional<PictureCache::Written> PictureCache::write_temp(const std::string& name, const Meta& meta,
                                                              const std::vector<std::uint8_t>& body) {
    const nlohmann::json meta_json = {
        {"url", meta.url},
        {"etag", meta.validators.etag},
        {"lastModified", meta.validators.last_modified},
        {"storedAt", meta.stored_at},
        {"maxAge", meta.max_age},
        {"noCache", meta.no_cache},
        {"size", body.size()},
        {"sha256", sha256_hex(body)},
    };
    // Header text need not be valid UTF-8, on which dump would throw by default; the replace
    // handler writes a substitute character.
    const std::string head =
        std::string(MAGIC) + meta_json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    Written written;
    written.size = head.size() + body.size();
    // Head and body count together, and the test comes before any file is made. It also means that
    // an entry kept by evict_locked fits the budget alone.
    if (written.size > budget_) return std::nullopt;
    // The temporary file sits beside the entry, so the move is a rename within one folder, and the
    // folder holds nothing but flat files.
    written.temp = dir_ / (name + std::string(TEMP_MARK) + std::to_string(++temp_counter_) + "-" +
                           std::to_string(reinterpret_cast<std::uintptr_t>(this) & 0xFFFFFF));
    // The counter in the name gives two threads storing the same address through this cache a file
    // each.
    std::ofstream out(written.temp, std::ios::binary | std::ios::trunc);
    if (!out) {
        // A folder that cannot take a file (the program unpacked where the user may not write).
        const std::lock_guard lock(mutex_);
        // Nothing sets this back, so every later lookup of this object misses.
        enabled_ = false;
        return std::nullopt;
    }
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    // Closing flushes the buffer, so a full disk may show only now; the stream is therefore tested
    // after the close.
    out.close();
    if (!out) {
        std::error_code ec;
        fs::remove(written.temp, ec);
        return std::nullopt;
    }
    return written;
}

void PictureCache::commit_locked(const std::string& name, const Written& written) {
    // A replaced entry must not count twice: 1500 bytes in place of 1200 take a total of 3600 to
    // 3900.
    if (auto it = entries_.find(name); it != entries_.end()) total_ -= it->second.size;
    entries_[name] = Entry{written.size, ++use_counter_};
    total_ += written.size;
    stamp_locked(name);
    evict_locked(name);
}

// The answer can be out of date once the lock is released, so callers look the entry up again
// before they touch it.
bool PictureCache::has_entry(const std::string& name) {
    const std::lock_guard lock(mutex_);
    if (!enabled_) return false;
    scan_locked();
    return entries_.contains(name);
}

void PictureCache::store_entry(const std::string& name, const Meta& meta, const std::vector<std::uint8_t>& body) {
    auto written = write_temp(name, meta, body);
    // The rename may wait for a virus scanner (atomic_replace retries for a while): not under the
    // lock that lookups take.
    if (written && !atomic_replace(written->temp, dir_ / name)) {
        std::error_code ec;
        fs::remove(written->temp, ec);
        written.reset();
    }
    const std::lock_guard lock(mutex_);
    if (!written) {
        remove_locked(name);  // too large to keep, or not writable: what is there is outdated now
        return;
    }
    // Comes after the rename, because the stamp is set on the file under its final name.
    commit_locked(name, *written);
}

std::optional<CachedPicture> PictureCache::load(const std::string& url) {
    const std::string name = sha256_hex(url) + std::string(ENTRY_SUFFIX);
    if (!has_entry(name)) return std::nullopt;
    Found found = read_entry(name, url);
    {
        const std::lock_guard lock(mutex_);
        if (found.read == Read::Damaged) remove_locked(name);
        // For NotThisAddress both the file and its index entry stay.
        if (found.read != Read::Ok) return std::nullopt;
        // Another thread may have evicted the entry during the read. The body is already in
        // memory, so this is still a hit.
        if (auto it = entries_.find(name); it != entries_.end()) it->second.used = ++use_counter_;
        stamp_locked(name);
    }
    const std::int64_t now = now_();
    const Meta& meta = found.meta;
    CachedPicture picture;
    picture.body = std::move(found.body);
    picture.validators = meta.validators;
    // Stored at 1000 with max-age 60, a picture is fresh up to 1059 and stale from 1060. A clock
    // earlier than stored_at makes it stale too.
    picture.fresh = !meta.no_cache && meta.max_age > 0 && now >= meta.stored_at && now - meta.stored_at < meta.max_age;
    return picture;
}

void PictureCache::store(const std::string& url, const FetchReply& reply, Keep keep) {
    if (reply.status != 200 || !reply.complete || reply.cut) return;
    const std::string name = sha256_hex(url) + std::string(ENTRY_SUFFIX);
    const bool stored_before = has_entry(name);
    if (!enabled()) return;
    const CacheControl cc = parse_cache_control(reply.cache_control);
    const bool has_validator = !reply.etag.empty() || !reply.last_modified.empty();
    const bool has_lifetime = !cc.no_cache && cc.max_age > 0;
    // "no-cache" with an ETag is stored, since a 304 can confirm it later. An answer without
    // validator or lifetime is stored only with Keep::Always, and no-store overrules even that.
    if (cc.no_store || (keep == Keep::ByHeaders && !has_validator && !has_lifetime)) {
        if (stored_before) {
            const std::lock_guard lock(mutex_);
            remove_locked(name);
        }
        return;
    }
    store_entry(name, Meta{url, Validators{reply.etag, reply.last_modified}, now_(), cc.max_age, cc.no_cache}, reply.body);
}

// Only renews a copy that is still there and intact; the 304 has no body from which to make one.
void PictureCache::refresh(const std::string& url, const FetchReply& reply) {
    if (reply.status != 304) return;
    const std::string name = sha256_hex(url) + std::string(ENTRY_SUFFIX);
    if (!has_entry(name)) return;
    const CacheControl cc = parse_cache_control(reply.cache_control);
    if (cc.no_store) {
        const std::lock_guard lock(mutex_);
        remove_locked(name);
        return;
    }
    Found found = read_entry(name, url);
    if (found.read != Read::Ok) {
        const std::lock_guard lock(mutex_);
        if (found.read == Read::Damaged) remove_locked(name);
        return;
    }
    const Meta& meta = found.meta;
    // Starts from the stored values, so a header missing from the 304 leaves its old value in
    // place.
    Meta updated = meta;
    if (!reply.etag.empty()) updated.validators.etag = reply.etag;
    if (!reply.last_modified.empty()) updated.validators.last_modified = reply.last_modified;
    // A 304 without Cache-Control keeps the stored rules.
    if (!reply.cache_control.empty()) {
        updated.max_age = cc.max_age;
        updated.no_cache = cc.no_cache;
    }
    updated.stored_at = now_();
    // A lifetime counts from stored_at, so the new time must reach the disk, or a picture with
    // max-age 60 would stay stale after its first minute. Under no-cache the time decides nothing
    // and need not be written.
    const bool lifetime_restarts = !updated.no_cache && updated.max_age > 0;
    const bool changed = updated.validators.etag != meta.validators.etag ||
                         updated.validators.last_modified != meta.validators.last_modified ||
                         updated.max_age != meta.max_age || updated.no_cache != meta.no_cache;
    // Rewriting the picture only to say "still the same" would cost a whole file per start.
    if (changed || lifetime_restarts) {
        store_entry(name, updated, found.body);
    } else {
        const std::lock_guard lock(mutex_);
        if (auto it = entries_.find(name); it != entries_.end()) it->second.used = ++use_counter_;
        stamp_locked(name);
    }
}

void PictureCache::open() {
    const std::lock_guard lock(mutex_);
    if (enabled_) scan_locked();
}

// Does not open the file, so load can still miss after a true here.
bool PictureCache::has(const std::string& url) { return has_entry(sha256_hex(url) + std::string(ENTRY_SUFFIX)); }

void PictureCache::forget(const std::string& url) {
    const std::string name = sha256_hex(url) + std::string(ENTRY_SUFFIX);
    if (!has_entry(name)) return;
    const std::lock_guard lock(mutex_);
    remove_locked(name);
}

}  // namespace orvel
