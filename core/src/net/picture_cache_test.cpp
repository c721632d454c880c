// Pictures kept on disk across starts: what the second start asks of the server, by the answer's
// headers, against a loopback shop that counts requests and answers conditional ones.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/sha256.hpp"
#include "loopback_server.hpp"
#include "net/api_client.hpp"
#include "net/picture_cache.hpp"
#include "net/picture_fetch.hpp"
#include "temp_dir.hpp"

namespace orvel {
namespace {

using testing::LoopbackServer;
using testing::TempDir;

// One picture as the shop serves it; a header left empty is not sent.
struct Served {
    std::string body;
    std::string etag;
    std::string last_modified;
    std::string cache_control;
};

// A shop whose pictures can change between starts; it answers If-None-Match and
// If-Modified-Since the way a web server does.
struct PictureShop {
    LoopbackServer server;
    std::mutex mutex;
    std::map<std::string, Served> pictures;
    // While true, requests for pictures wait in the handler, so a test can keep a download in
    // flight.
    std::atomic<bool> hold{false};
    std::condition_variable released;

    PictureShop() {
        server.server().Get(R"(/p/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex);
            // The wait gives up the mutex, so set() and release() can run while a request is held.
            released.wait(lock, [&] { return !hold.load(); });
            // req.path comes without the query, so "/p/0.png?v=1" finds the picture set as
            // "/p/0.png".
            const auto it = pictures.find(req.path);
            if (it == pictures.end()) {
                res.status = 404;
                return;
            }
            const Served& p = it->second;
            if (!p.etag.empty()) res.set_header("ETag", p.etag);
            if (!p.last_modified.empty()) res.set_header("Last-Modified", p.last_modified);
            if (!p.cache_control.empty()) res.set_header("Cache-Control", p.cache_control);
            const bool etag_matches = !p.etag.empty() && req.get_header_value("If-None-Match") == p.etag;
            // The date counts only when the request has no If-None-Match: an ETag that does not
            // match must lead to a 200 even if the date does.
            const bool date_matches = !req.has_header("If-None-Match") && !p.last_modified.empty() &&
                                      req.get_header_value("If-Modified-Since") == p.last_modified;
            if (etag_matches || date_matches) {
                res.status = 304;
                return;
            }
            res.set_content(p.body, "image/png");
        });
        server.start();
    }

    void set(const std::string& path, Served served) {
        const std::lock_guard lock(mutex);
        pictures[path] = std::move(served);
    }
    // The flag changes under the mutex, so a handler that has just tested it and is about to sleep
    // cannot miss the wake-up.
    void release() {
        {
            const std::lock_guard lock(mutex);
            hold = false;
        }
        released.notify_all();
    }
    std::string url(const std::string& path) const { return server.url() + path; }
};

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// One start of the program for one picture: the disk copy when fresh, else the server asked
// (conditionally when a copy is held), as the download workers do it.
std::optional<std::string> start_and_get(const std::filesystem::path& dir, const std::string& url, std::int64_t now,
                                         std::uint64_t budget = PICTURE_CACHE_BUDGET) {
    // A new cache and fetcher for each call, so only the folder carries anything from one start to
    // the next. The clock stands still at `now`, which lets tests age a picture without waiting.
    PictureFetcher fetcher(std::make_shared<PictureCache>(dir, budget, [now] { return now; }));
    ApiClient client{std::string()};
    const auto stored = fetcher.stored(url);
    if (stored && stored->fresh) return text(stored->body);
    const auto got = fetcher.fetch(client, url, stored ? std::optional(stored->validators) : std::nullopt);
    // A 304 has no body, so the picture comes from the copy read before the request.
    if (got->kind == PictureFetch::Kind::Unchanged && stored) return text(stored->body);
    if (got->kind == PictureFetch::Kind::New) return text(got->body);
    // Any other outcome counts as no picture, which the callers' comparisons with a body then
    // report.
    return std::nullopt;
}

// Each row runs a first start at second 1000 and another `later` seconds on, with the file damaged
// or the shop's picture changed in between where the row says so. The request count shows whether
// the disk copy was used, and the second request's headers show whether it was offered for
// confirmation.
TEST(PictureCache, SecondStartByTheAnswersHeaders) {
    struct Case {
        std::string name;
        Served first;
        std::optional<Served> changed;   // what the server has by the second start
        std::int64_t later = 10;         // seconds between the starts
        std::string damage;              // "flip" or "cut": what happens to the file in between
        std::size_t requests;            // over both starts
        std::string conditional;         // the header the second request carries ("" none)
        bool on_disk_after;
    };
    const std::string lm = "Sat, 02 Jan 2027 10:00:00 GMT";
    // The lifetimes are chosen around the gap: 10 seconds is within max-age=600, so one request is
    // enough, while 120 is past max-age=60 and the ETag is sent. Damaged rows expect a second
    // request without a condition, because the validators are lost with the file.
    const std::vector<Case> cases = {
        {"no-store", {"A1", "\"a\"", "", "no-store"}, {}, 10, "", 2, "", false},
        {"max-age fresh", {"B1", "", "", "max-age=600"}, {}, 10, "", 1, "", true},
        {"max-age stale, etag", {"C1", "\"c\"", "", "max-age=60"}, {}, 120, "", 2, "If-None-Match", true},
        {"etag gives 304", {"D1", "\"d\"", "", "no-cache"}, {}, 10, "", 2, "If-None-Match", true},
        {"last-modified gives 304", {"E1", "", lm, "no-cache"}, {}, 10, "", 2, "If-Modified-Since", true},
        {"both: the etag is asked", {"F1", "\"f\"", lm, ""}, {}, 10, "", 2, "If-None-Match", true},
        {"200 replaces a changed picture", {"G1", "\"g1\"", "", "no-cache"}, Served{"G2", "\"g2\"", "", "no-cache"}, 10, "", 2,
         "If-None-Match", true},
        {"no validator, no lifetime", {"H1", "", "", ""}, {}, 10, "", 2, "", false},
        {"max-age=0 without validator", {"I1", "", "", "max-age=0"}, {}, 10, "", 2, "", false},
        {"damaged file", {"J1", "\"j\"", "", "no-cache"}, {}, 10, "flip", 2, "", true},
        {"truncated file", {"K1", "\"k\"", "", "no-cache"}, {}, 10, "cut", 2, "", true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // A shop and a folder for each row, so the request count starts at zero and no earlier
        // file is found.
        PictureShop shop;
        TempDir dir;
        // The cache goes by the full address with its query, the shop by the path alone.
        const std::string path = "/p/" + std::to_string(i) + ".png?v=1";
        const std::string url = shop.url(path);
        shop.set("/p/" + std::to_string(i) + ".png", c.first);
        ASSERT_EQ(start_and_get(dir.path(), url, 1000), c.first.body);

        // This object only works out the file name; constructing it does not list or change the
        // entries.
        const std::filesystem::path file = PictureCache(dir.path()).file_for(url);
        if (!c.damage.empty()) {
            ASSERT_TRUE(std::filesystem::exists(file));
            std::string bytes = TempDir::read(file);
            // The last byte belongs to the body, so the flip leaves the length right and only the
            // digest can tell. The cut below already fails on the length.
            if (c.damage == "flip") bytes.back() = static_cast<char>(bytes.back() ^ 0x55);
            else bytes.resize(bytes.size() - 1);
            TempDir::write(file, bytes);
        }
        if (c.changed) shop.set("/p/" + std::to_string(i) + ".png", *c.changed);
        const Served& now = c.changed ? *c.changed : c.first;
        EXPECT_EQ(start_and_get(dir.path(), url, 1000 + c.later), now.body);

        const auto seen = shop.server.requests();
        // An assertion that stops the test, since the checks below index into the list.
        ASSERT_EQ(seen.size(), c.requests);
        if (seen.size() == 2) {
            // Exactly the named header may be present. The row with both validators thus also
            // proves that the date is not sent beside the ETag.
            for (const std::string name : {"If-None-Match", "If-Modified-Since"})
                EXPECT_EQ(seen[1].has_header(name), name == c.conditional) << name;
            EXPECT_FALSE(seen[1].has_header("Authorization"));
        }
        EXPECT_EQ(std::filesystem::exists(file), c.on_disk_after);
        // For damaged and changed rows this shows that the second start wrote a good file. The
        // body is stored raw, so it can be searched for in the file.
        if (c.on_disk_after) {
            // What is on disk now is what the server has now, and a third start draws it.
            EXPECT_EQ(start_and_get(dir.path(), url, 1000 + c.later + 1), now.body);
            EXPECT_EQ(TempDir::read(file).find(now.body) != std::string::npos, true);
        }
    }
}

// The two shops have different addresses, so equal paths still give different file names. Both use
// the same ETag on purpose: if the first shop's validator were sent to the second, it would answer
// 304 and the wrong picture would be shown.
TEST(PictureCache, AnotherServerWithTheSamePathIsNotServedFromTheFirstsFile) {
    PictureShop first, second;
    first.set("/p/hero.png", {"FIRST", "\"same\"", "", "max-age=600"});
    second.set("/p/hero.png", {"SECOND", "\"same\"", "", "max-age=600"});
    TempDir dir;
    EXPECT_EQ(start_and_get(dir.path(), first.url("/p/hero.png"), 1000), "FIRST");
    EXPECT_EQ(start_and_get(dir.path(), second.url("/p/hero.png"), 1000), "SECOND");
    ASSERT_EQ(second.server.requests().size(), 1u);
    EXPECT_FALSE(second.server.requests()[0].has_header("If-None-Match"));
    // One second into a lifetime of 600 the first picture comes from disk, so its shop still
    // counts one request.
    EXPECT_EQ(start_and_get(dir.path(), first.url("/p/hero.png"), 1001), "FIRST");
    EXPECT_EQ(first.server.requests().size(), 1u);
}

// Every start opens a new cache, so the order of use has to survive in the file times; the index
// in memory cannot carry it over.
TEST(PictureCache, LeastRecentlyUsedGoesAtTheBudget) {
    PictureShop shop;
    TempDir dir;
    const std::string body(1000, 'x');
    for (const char* name : {"a", "b", "c", "d"})
        shop.set(std::string("/p/") + name, {body + name, std::string("\"") + name + "\"", "", "max-age=600"});
    // Room for three entries of about 1.2 KB each, not four.
    const std::uint64_t budget = 4000;
    for (const char* name : {"a", "b", "c"}) start_and_get(dir.path(), shop.url(std::string("/p/") + name), 1000, budget);
    // A fresh hit sends no request but still stamps the file, which puts the order at b, c, a.
    start_and_get(dir.path(), shop.url("/p/a"), 1001, budget);  // a is used again: b is now the oldest
    // The fourth entry takes the total to about 4.8 KB, over the 4000 allowed, and removing b
    // alone is enough.
    start_and_get(dir.path(), shop.url("/p/d"), 1002, budget);
    // Needed only for file_for; it makes no lookup, so it evicts nothing itself.
    const PictureCache cache(dir.path(), budget);
    EXPECT_TRUE(std::filesystem::exists(cache.file_for(shop.url("/p/a"))));
    EXPECT_FALSE(std::filesystem::exists(cache.file_for(shop.url("/p/b"))));
    EXPECT_TRUE(std::filesystem::exists(cache.file_for(shop.url("/p/c"))));
    EXPECT_TRUE(std::filesystem::exists(cache.file_for(shop.url("/p/d"))));
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) total += entry.file_size();
    EXPECT_LE(total, budget);
    // Nothing but flat entry files: no folders, no temporary files left.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_TRUE(entry.is_regular_file());
        EXPECT_EQ(entry.path().extension(), ".pic");
    }
}

TEST(PictureCache, TwoAskingForTheSameUrlAtOnceMakeOneRequest) {
    PictureShop shop;
    shop.set("/p/hero.png", {"HERO", "\"h\"", "", "no-cache"});
    // Set before any thread starts, so the first download cannot finish before the second caller
    // has joined it.
    shop.hold = true;
    TempDir dir;
    PictureFetcher fetcher(std::make_shared<PictureCache>(dir.path()));
    const std::string url = shop.url("/p/hero.png");
    std::shared_ptr<const PictureFetch> a, b;
    std::thread first([&] {
        ApiClient client{std::string()};
        a = fetcher.fetch(client, url, std::nullopt);
    });
    while (shop.server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Started only after the shop has seen a request, so it is certain which thread does the
    // download.
    std::thread second([&] {
        ApiClient client{std::string()};
        b = fetcher.fetch(client, url, std::nullopt);
    });
    while (fetcher.waiting_for(url) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Released only once the fetcher reports a waiter. Earlier, the first download could end
    // before the second call began, and that call would make a request of its own.
    shop.release();
    // Both threads must have ended before a and b are read, as nothing else orders those accesses.
    first.join();
    second.join();
    // The second caller got its result from the first one's download.
    EXPECT_EQ(shop.server.requests().size(), 1u);
    ASSERT_EQ(a->kind, PictureFetch::Kind::New);
    ASSERT_EQ(b->kind, PictureFetch::Kind::New);
    EXPECT_EQ(text(b->body), "HERO");
}

// A plain file stands where a parent folder is needed, so create_directories fails on any platform
// and whatever the user's rights.
TEST(PictureCache, FolderThatCannotBeMadeLeavesTheCacheOff) {
    TempDir dir;
    TempDir::write(dir / "file", "x");
    PictureShop shop;
    shop.set("/p/x", {"X", "\"x\"", "", "max-age=600"});
    const std::filesystem::path inside_a_file = dir / "file" / "orvel-cache";
    EXPECT_FALSE(PictureCache(inside_a_file).enabled());
    EXPECT_EQ(start_and_get(inside_a_file, shop.url("/p/x"), 1000), "X");
    EXPECT_EQ(start_and_get(inside_a_file, shop.url("/p/x"), 1001), "X");
    // max-age=600 would have spared the second request had anything been stored. With the cache
    // off both starts ask the shop, and both still get the picture.
    EXPECT_EQ(shop.server.requests().size(), 2u);
}

TEST(PictureCache, CacheControlDirectives) {
    EXPECT_TRUE(parse_cache_control("No-Store").no_store);
    // The field list after '=' is ignored: the directive counts as a plain no-cache.
    EXPECT_TRUE(parse_cache_control("public, no-cache=\"Set-Cookie\"").no_cache);
    EXPECT_EQ(parse_cache_control("private, max-age=\"120\"").max_age, 120);
    // Not a number, so max_age keeps its default of -1, as if it had not been given.
    EXPECT_EQ(parse_cache_control("max-age=abc").max_age, -1);
    // Twenty digits do not fit in 64 bits; the length test gives a year instead of letting stoll
    // throw.
    EXPECT_EQ(parse_cache_control("max-age=99999999999999999999").max_age, 365ll * 24 * 3600);
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256_hex(std::string_view("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // SHA-256 works in blocks of 64 bytes. 1000 bytes make 15 full blocks and 40 bytes over, so
    // this covers the step from block to block, which the short inputs do not reach.
    EXPECT_EQ(sha256_hex(std::string(1000, 'a')).substr(0, 16), "41edece42d63e8d9");
}

}  // namespace
}  // namespace orvel
