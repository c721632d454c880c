#include "files/orders_file.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "temp_dir.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* SHOP = "https://shop.example.com";
const OrdersOwner ME{"me@example.com", SHOP};
const OrdersOwner OTHER{"other@example.com", SHOP};
// 2027-01-15 08:00:00 UTC
constexpr std::uint64_t NOW_MS = 1'800'000'000'000ull;

OrderRecord order(std::string id, std::string status, std::uint64_t created = 1000) {
    OrderRecord r;
    r.order_id = std::move(id);
    r.app = "notes";
    r.product = "云笔记";
    r.plan = "月付";
    r.amount = 19.9;
    r.created = created;
    r.status = std::move(status);
    r.qr = "data:image/png;base64,AAAA";
    r.note = "备注写邮箱";
    return r;
}

struct FileCase {
    const char* name;
    std::optional<std::string> bytes;  // none: no file at all
    std::size_t mine;                  // orders of ME after loading
    bool moved_aside;
};

std::vector<fs::path> damaged_copies(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(std::string(ORDERS_FILE_NAME) + std::string(ORDERS_BAD_SUFFIX)))
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

TEST(OrdersFile, LoadsWhatItCanAndMovesTheRestAside) {
    OrdersBook others;
    others.put(OTHER, order("o-1", "pending"));
    OrdersBook mine;
    mine.put(ME, order("m-1", "await_confirm"));
    mine.put(ME, order("m-2", "refunded_by_hand"));  // a status nobody told us of
    const FileCase cases[] = {
        {"missing", std::nullopt, 0, false},
        {"empty", "", 0, true},
        {"damaged", R"({"accounts":{"me@example.com":[{"orderId":"m-1")", 0, true},
        {"byte-order mark", "\xEF\xBB\xBF" + orders_text(mine), 0, true},
        {"a member of the wrong type", R"({"accounts":{"me@example.com":[{"orderId":7,"status":"paid"}]}})", 0, true},
        {"not an orders file", R"({"email":"me@example.com","token":"t"})", 0, true},
        {"another account's orders only", orders_text(others), 0, false},
        {"mine, an unknown status among them", orders_text(mine), 2, false},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / std::string(ORDERS_FILE_NAME);
        if (c.bytes) TempDir::write(file, *c.bytes);
        const OrdersLoad load = load_orders(file, SHOP, NOW_MS);
        const OrdersBook& book = load.book;
        EXPECT_EQ(book.of(ME).size(), c.mine);
        EXPECT_EQ(load.outcome == OrdersRead::MovedAside, c.moved_aside);
        const auto copies = damaged_copies(dir.path());
        EXPECT_EQ(copies.size(), c.moved_aside ? 1u : 0u);
        if (c.moved_aside && copies.size() == 1) {
            EXPECT_FALSE(fs::exists(file));
            EXPECT_EQ(copies[0], load.moved_to);
            EXPECT_EQ(copies[0].filename().string(), std::string(ORDERS_FILE_NAME) + ".bad-20270115-080000");
            EXPECT_EQ(TempDir::read(copies[0]), *c.bytes);
        }
        if (c.mine == 2) {
            EXPECT_EQ(book.of(ME)[0].status, "refunded_by_hand");
        }
    }
}

TEST(OrdersFile, RoundTripsAndKeepsNoPaymentCodeOfAFinishedOrder) {
    TempDir dir;
    const fs::path file = dir / std::string(ORDERS_FILE_NAME);
    OrdersBook book;
    book.put(ME, order("m-1", "pending", 1));
    OrderRecord paid = order("m-2", "await_confirm", 2);
    book.put(ME, paid);
    paid.status = "paid";
    book.put(ME, paid);  // the same order, now confirmed: replaced where it stands
    OrderRecord dismissed = order("m-3", "pending", 3);
    dismissed.dismissed = true;
    book.put(ME, dismissed);
    OrderRecord no_amount = order("m-4", "pending", 4);
    no_amount.amount.reset();
    book.put(ME, no_amount);
    ASSERT_TRUE(save_orders(file, book));
    EXPECT_EQ(load_orders(file).book, book);

    const auto& orders = book.of(ME);
    ASSERT_EQ(orders.size(), 4u);
    EXPECT_EQ(orders[0].order_id, "m-4");
    EXPECT_EQ(orders[2].order_id, "m-2");
    EXPECT_EQ(orders[2].status, "paid");
    EXPECT_FALSE(orders[2].qr);
    EXPECT_TRUE(orders[1].dismissed);
    EXPECT_FALSE(orders[1].unfinished());
    EXPECT_FALSE(orders[1].qr);
    EXPECT_TRUE(orders[3].qr);

    const std::string text = TempDir::read(file);
    std::size_t codes = 0;
    for (auto at = text.find("data:image"); at != std::string::npos; at = text.find("data:image", at + 1)) ++codes;
    EXPECT_EQ(codes, 2u);  // the two unfinished orders only
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(text.find("token"), std::string::npos);
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
}

TEST(OrdersFile, KeepsTheFiftyNewestPerAccount) {
    OrdersBook book;
    book.put(OTHER, order("o-1", "paid"));
    for (int i = 1; i <= 60; ++i) book.put(ME, order("m-" + std::to_string(i), "paid", static_cast<std::uint64_t>(i)));
    const auto& orders = book.of(ME);
    ASSERT_EQ(orders.size(), ORDERS_KEPT);
    EXPECT_EQ(orders.front().order_id, "m-60");
    EXPECT_EQ(orders.back().order_id, "m-11");
    EXPECT_EQ(book.of(OTHER).size(), 1u);
}

TEST(OrdersFile, ResumesTheNewestUnfinishedOrderOfTheAccountOnly) {
    OrdersBook book;
    book.put(ME, order("old", "await_confirm", 100));
    book.put(ME, order("newer", "pending", 200));
    OrderRecord dismissed = order("dismissed", "pending", 300);
    dismissed.dismissed = true;
    book.put(ME, dismissed);
    book.put(ME, order("done", "paid", 400));
    book.put(OTHER, order("theirs", "pending", 500));
    ASSERT_TRUE(book.resumable(ME, 0));
    EXPECT_EQ(book.resumable(ME, 0)->order_id, "newer");
    EXPECT_EQ(book.resumable(ME, 201), nullptr);  // too old
    EXPECT_EQ(book.resumable({"nobody@example.com", SHOP}, 0), nullptr);
    EXPECT_EQ(book.resumable({ME.email, "https://other-shop.example.com"}, 0), nullptr);
}

// What two copies recorded of the same orders comes together: nothing either of them knew is lost,
// an order never goes back to an earlier status, and a cancellation stays one.
TEST(OrdersFile, AMergeKeepsEveryOrderTheFurtherStatusAndADismissal) {
    struct Case {
        const char* name;
        const char* theirs;  // status in the other copy's record; null: it does not have the order
        bool their_dismissal;
        const char* ours;
        bool our_dismissal;
        const char* status;  // afterwards
        bool dismissed;
    };
    const Case cases[] = {
        {"only theirs", "pending", false, nullptr, false, "pending", false},
        {"only ours", nullptr, false, "await_confirm", false, "await_confirm", false},
        {"they saw it paid", "paid", false, "await_confirm", false, "paid", false},
        {"we saw it paid", "await_confirm", false, "paid", false, "paid", false},
        {"they reported the payment", "await_confirm", false, "pending", false, "await_confirm", false},
        {"they dismissed it", "pending", true, "await_confirm", false, "await_confirm", true},
        {"we dismissed it", "pending", false, "pending", true, "pending", true},
        {"two final words: ours", "rejected", false, "paid", false, "paid", false},
        {"an unknown word is final", "refunded_by_hand", false, "pending", false, "refunded_by_hand", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrdersBook theirs, ours;
        theirs.put(ME, order("their-own", "paid", 50));
        ours.put(ME, order("our-own", "pending", 60));
        if (c.theirs) {
            OrderRecord r = order("shared", c.theirs, 100);
            r.dismissed = c.their_dismissal;
            theirs.put(ME, r);
        }
        if (c.ours) {
            OrderRecord r = order("shared", c.ours, 100);
            r.dismissed = c.our_dismissal;
            ours.put(ME, r);
        }
        const OrdersBook merged = merge_orders(theirs, ours);
        const auto& orders = merged.of(ME);
        ASSERT_EQ(orders.size(), 3u);
        EXPECT_EQ(orders[0].order_id, "shared");  // newest first, whoever had it
        EXPECT_EQ(orders[1].order_id, "our-own");
        EXPECT_EQ(orders[2].order_id, "their-own");
        EXPECT_EQ(orders[0].status, c.status);
        EXPECT_EQ(orders[0].dismissed, c.dismissed);
        EXPECT_EQ(orders[0].qr.has_value(), orders[0].unfinished());
    }
}

TEST(OrdersFile, AMergeKeepsOwnersApartAndDoesNotDoubleOrdersWithoutANumber) {
    const OrdersOwner elsewhere{ME.email, "https://other-shop.example.com"};
    OrdersBook theirs, ours;
    theirs.put(elsewhere, order("7", "pending", 10));  // the other shop's order number 7
    ours.put(ME, order("7", "paid", 20));
    theirs.put(ME, order("", "pending", 30));
    ours.put(ME, order("", "pending", 30));  // the same order without a number, known to both
    ours.put(ME, order("", "pending", 31));  // another one
    OrdersBook merged = merge_orders(theirs, ours);
    EXPECT_EQ(merged.of(elsewhere).size(), 1u);
    EXPECT_EQ(merged.of(elsewhere)[0].status, "pending");
    ASSERT_EQ(merged.of(ME).size(), 3u);
    EXPECT_EQ(merged.of(ME)[2].status, "paid");
    // Merging again changes nothing.
    EXPECT_EQ(merge_orders(merged, ours), merged);

    // Past ORDERS_KEPT the oldest of both go.
    OrdersBook many_theirs, many_ours;
    for (std::uint64_t i = 1; i <= 40; ++i) many_theirs.put(ME, order("t" + std::to_string(i), "paid", 2 * i));
    for (std::uint64_t i = 1; i <= 40; ++i) many_ours.put(ME, order("o" + std::to_string(i), "paid", 2 * i + 1));
    const OrdersBook both = merge_orders(many_theirs, many_ours);
    const auto& kept = both.of(ME);
    ASSERT_EQ(kept.size(), ORDERS_KEPT);
    EXPECT_EQ(kept.front().order_id, "o40");
    EXPECT_EQ(kept.back().order_id, "t16");
}

// Records written before orders carried their service go to the address given when they are read;
// written again, they carry it.
TEST(OrdersFile, RecordsWithoutAServiceBelongToTheAddressTheyAreReadWith) {
    TempDir dir;
    const fs::path file = dir / std::string(ORDERS_FILE_NAME);
    TempDir::write(file, R"({"accounts":{"me@example.com":[{"orderId":"old","status":"pending","created":5},)"
                         R"({"orderId":"new","status":"paid","created":6,"service":"https://b.example.com"}]}})");
    const OrdersLoad load = load_orders(file, SHOP);
    ASSERT_EQ(load.outcome, OrdersRead::Read);
    ASSERT_EQ(load.book.of(ME).size(), 1u);
    EXPECT_EQ(load.book.of(ME)[0].order_id, "old");
    const OrdersOwner b{ME.email, "https://b.example.com"};
    ASSERT_EQ(load.book.of(b).size(), 1u);
    ASSERT_TRUE(save_orders(file, load.book, SHOP));
    const OrdersLoad again = load_orders(file, "https://somewhere-else.example.com");
    EXPECT_EQ(again.book, load.book);
}

// Two writers that each add their orders one by one and save after each, at the same time, into
// one file: every order of both is there at the end.
TEST(OrdersFile, TwoWritersIntoOneFileKeepEachOthersOrders) {
    TempDir dir;
    const fs::path file = dir / std::string(ORDERS_FILE_NAME);
    constexpr int EACH = 25;
    std::atomic<int> failed{0};
    const auto writer = [&](const std::string& prefix, const OrdersOwner& owner) {
        OrdersBook mine;  // what this copy holds in memory: only its own orders
        for (int i = 0; i < EACH; ++i) {
            mine.put(owner, order(prefix + std::to_string(i), "pending", static_cast<std::uint64_t>(1000 + i)));
            // However loaded the machine, each save waits its turn: the merge is what is tested here.
            if (!save_orders(file, mine, {}, 0, nullptr, std::chrono::minutes(1))) ++failed;
        }
    };
    std::thread a(writer, "a", ME);
    std::thread b(writer, "b", ME);
    std::thread c(writer, "c", OTHER);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failed.load(), 0);
    const OrdersLoad load = load_orders(file);
    ASSERT_EQ(load.outcome, OrdersRead::Read);
    EXPECT_EQ(load.book.of(ME).size(), static_cast<std::size_t>(2 * EACH));
    EXPECT_EQ(load.book.of(OTHER).size(), static_cast<std::size_t>(EACH));
    // No writer's temporary file is left behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 2u);  // the file and its lock
}

// A file that could not be opened or read is not damage: it stays where and as it is, nothing is
// moved aside, and a save leaves it alone until it can be read again; then it merges.
TEST(OrdersFile, AFileThatCannotBeReadIsNeitherMovedNorOverwritten) {
    OrdersBook there;
    there.put(ME, order("kept", "await_confirm"));
    OrdersBook ours;
    ours.put(ME, order("new", "pending", 2000));
    struct Case {
        const char* name;
        std::function<std::function<void()>(const fs::path&)> make_unreadable;  // returns the undo
    };
    std::vector<Case> cases = {
        {"a folder in its place",
         [&](const fs::path& file) -> std::function<void()> {
             const std::string text = TempDir::read(file);
             fs::remove(file);
             fs::create_directory(file);
             return [file, text] {
                 fs::remove(file);
                 TempDir::write(file, text);
             };
         }},
    };
#ifdef _WIN32
    cases.push_back({"held by a program that shares nothing", [](const fs::path& file) -> std::function<void()> {
                         HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL, nullptr);
                         EXPECT_NE(h, INVALID_HANDLE_VALUE);
                         return [h] { CloseHandle(h); };
                     }});
#else
    // Permissions stop everyone but the superuser.
    if (::geteuid() != 0) {
        cases.push_back({"no read permission", [](const fs::path& file) -> std::function<void()> {
                             fs::permissions(file, fs::perms::none);
                             return [file] { fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write); };
                         }});
    }
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / std::string(ORDERS_FILE_NAME);
        ASSERT_TRUE(save_orders(file, there));
        const std::string before = TempDir::read(file);
        const auto undo = c.make_unreadable(file);
        const OrdersLoad load = load_orders(file, {}, NOW_MS);
        EXPECT_EQ(load.outcome, OrdersRead::Unreadable);
        EXPECT_TRUE(load.book.owners.empty());
        EXPECT_FALSE(save_orders(file, ours, {}, NOW_MS));
        EXPECT_TRUE(damaged_copies(dir.path()).empty());
        undo();
        EXPECT_EQ(TempDir::read(file), before);
        // Readable again: the next save merges into it.
        ASSERT_TRUE(save_orders(file, ours));
        const OrdersLoad after = load_orders(file);
        const auto& orders = after.book.of(ME);
        ASSERT_EQ(orders.size(), 2u);
        EXPECT_EQ(orders[0].order_id, "new");
        EXPECT_EQ(orders[1].order_id, "kept");
    }
}

// Each damaged file is kept under a name of its own; a save over a damaged file moves it aside
// first and starts from its own orders.
TEST(OrdersFile, DamagedFilesAreKeptUnderNamesOfTheirOwn) {
    TempDir dir;
    const fs::path file = dir / std::string(ORDERS_FILE_NAME);
    TempDir::write(file, "first damage");
    EXPECT_EQ(load_orders(file, {}, NOW_MS).outcome, OrdersRead::MovedAside);
    TempDir::write(file, "second damage");
    EXPECT_EQ(load_orders(file, {}, NOW_MS).outcome, OrdersRead::MovedAside);
    TempDir::write(file, "third damage");
    OrdersBook ours;
    ours.put(ME, order("new", "pending"));
    ASSERT_TRUE(save_orders(file, ours, {}, NOW_MS + 1000));
    EXPECT_EQ(load_orders(file).book, ours);
    const auto copies = damaged_copies(dir.path());
    ASSERT_EQ(copies.size(), 3u);
    const std::string base = std::string(ORDERS_FILE_NAME) + ".bad-20270115-0800";
    EXPECT_EQ(copies[0].filename().string(), base + "00");
    EXPECT_EQ(TempDir::read(copies[0]), "first damage");
    EXPECT_EQ(copies[1].filename().string(), base + "00-2");
    EXPECT_EQ(TempDir::read(copies[1]), "second damage");
    EXPECT_EQ(copies[2].filename().string(), base + "01");
    EXPECT_EQ(TempDir::read(copies[2]), "third damage");
}

TEST(OrdersFile, TheLockWaitsForItsHolderAndGivesUpAfterItsWait) {
    TempDir dir;
    const fs::path file = dir / std::string(ORDERS_FILE_NAME);
    auto first = std::make_unique<OrdersLock>(file);
    ASSERT_TRUE(first->held());
    EXPECT_FALSE(OrdersLock(file, std::chrono::milliseconds(50)).held());
    std::atomic<bool> second_held{false};
    std::thread waiter([&] { second_held = OrdersLock(file, std::chrono::seconds(60)).held(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first.reset();
    waiter.join();
    EXPECT_TRUE(second_held.load());
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(orders_lock_path(file).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
}

#ifndef _WIN32
// Someone else's file in the lock's place (another user's, or a link to a file of the user's)
// could be held for ever or lead the lock elsewhere: it is replaced by a lock of this user's own.
TEST(OrdersFile, ALockFileThatIsNotTheUsersOwnIsReplaced) {
    struct Case {
        const char* name;
        std::function<bool(const fs::path& lock, const fs::path& dir)> plant;  // false: cannot be set up here
    };
    const Case cases[] = {
        {"a link to another file",
         [](const fs::path& lock, const fs::path& dir) {
             TempDir::write(dir / "precious", "keep");
             fs::create_symlink(dir / "precious", lock);
             return true;
         }},
        {"another user's file, held by them",
         [](const fs::path& lock, const fs::path&) {
             TempDir::write(lock, "");
             ::chmod(lock.c_str(), 0666);
             return ::chown(lock.c_str(), ::geteuid() + 4242, static_cast<gid_t>(-1)) == 0;
         }},
        {"a folder", [](const fs::path& lock, const fs::path&) { return fs::create_directory(lock); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / std::string(ORDERS_FILE_NAME);
        const fs::path lock = orders_lock_path(file);
        if (!c.plant(lock, dir.path())) continue;  // giving a file away needs the superuser
        // The squatter holds their file locked.
        const int squatter = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (squatter >= 0) ::flock(squatter, LOCK_EX | LOCK_NB);
        {
            // Not a moment's wait: the squatter's lock must not be the one asked for.
            const OrdersLock mine(file, std::chrono::milliseconds(0));
            EXPECT_TRUE(mine.held());
        }
        if (squatter >= 0) ::close(squatter);
        struct stat info {};
        ASSERT_EQ(::lstat(lock.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        if (fs::exists(dir / "precious")) {
            EXPECT_EQ(TempDir::read(dir / "precious"), "keep");
        }
    }
}
#endif

}  // namespace
}  // namespace orvel
