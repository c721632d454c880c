// The orders file when more than this run writes it or reads it: another copy of the program saving
// into the same folder, a close right after a change, a file that cannot be read, a second shop
// and a second account on the same PC. Each against loopback services.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "files/local_files.hpp"
#include "files/orders_file.hpp"
#include "headless_ui.hpp"
#include "notes_orders.hpp"
#include "temp_dir.hpp"
#include "test_shop.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::HeadlessUi;
using testing::notes_order;
using testing::sell_notes;
using testing::TempDir;
using testing::TestShop;
using namespace std::chrono_literals;

using testing::HOUR_MS;
using testing::ME;
using testing::NOW_MS;

struct OrdersSharingTest : ::testing::Test {
    TempDir dir;
    TestShop shop;
    std::unique_ptr<HeadlessUi> h;

    void SetUp() override {
        sell_notes(shop);
        save_server(dir / std::string(SETTINGS_FILE_NAME), shop.url());
        sign_in_as(ME);
    }

    fs::path orders_file() const { return dir / std::string(ORDERS_FILE_NAME); }
    OrdersOwner owner(const std::string& email) const { return {email, shop.url()}; }
    OrdersOwner mine() const { return owner(ME); }
    void sign_in_as(const std::string& email) {
        TempDir::write(dir / std::string(ACCOUNT_FILE_NAME), R"({"email":")" + email + R"(","token":"tok","ts":1})");
    }
    void plant(const OrdersBook& book) {
        fs::remove(orders_file());
        ASSERT_TRUE(save_orders(orders_file(), book));
    }
    void start() {
        h.reset();
        h = std::make_unique<HeadlessUi>(dir.path());
        ASSERT_TRUE(h->settle());
        h->frames(2);
    }
    OrdersBook on_disk() {
        h->app().history.wait_written();
        return load_orders(orders_file()).book;
    }
    const Order* order() { return h->app().order.order(); }
    void buy() {
        ASSERT_TRUE(h->click("云笔记"));
        ASSERT_TRUE(h->click("购买"));
        ASSERT_TRUE(h->settle());
        ASSERT_TRUE(order());
    }
    std::vector<fs::path> damaged_copies() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with(std::string(ORDERS_FILE_NAME) + std::string(ORDERS_BAD_SUFFIX)))
                found.push_back(entry.path());
        return found;
    }
};

// Another copy of the program, started before this one and knowing nothing of its orders, saves
// into the same file between this copy's saves, twice: every order of both stays, with the further
// status, and this copy's list shows the other's orders once a save has brought them in.
TEST_F(OrdersSharingTest, AnotherCopysSavesAndThisOnesKeepEachOthersOrders) {
    start();
    OrdersBook other_copy;  // what the other copy holds: only its own order
    other_copy.put(mine(), notes_order("theirs", "pending", NOW_MS - 1000));
    ASSERT_TRUE(save_orders(orders_file(), other_copy));

    buy();
    const std::string id = order()->order_id;
    ASSERT_TRUE(h->click("我已支付"));
    ASSERT_TRUE(h->settle());
    {
        const OrdersBook disk = on_disk();
        ASSERT_EQ(disk.of(mine()).size(), 2u) << orders_text(disk);
        EXPECT_EQ(disk.of(mine())[0].order_id, id);
        EXPECT_EQ(disk.of(mine())[0].status, "await_confirm");
        EXPECT_EQ(disk.of(mine())[1].order_id, "theirs");
    }

    // The other copy saw its order paid; its book still lacks ours.
    other_copy.put(mine(), notes_order("theirs", "paid", NOW_MS - 1000));
    ASSERT_TRUE(save_orders(orders_file(), other_copy));
    ASSERT_TRUE(h->click("取消订单"));
    h->frames(2);
    const OrdersBook disk = on_disk();
    ASSERT_EQ(disk.of(mine()).size(), 2u) << orders_text(disk);
    EXPECT_EQ(disk.of(mine())[0].order_id, id);
    EXPECT_TRUE(disk.of(mine())[0].dismissed);
    EXPECT_EQ(disk.of(mine())[1].status, "paid");

    h->frames(2);
    ASSERT_TRUE(h->click("账号"));
    ASSERT_TRUE(h->shows("我的订单"));
    EXPECT_TRUE(h->shows("订单号 theirs"));
    EXPECT_TRUE(h->shows("订单号 " + id));
}

// The window's close waits for the orders writer: "取消订单" and a close straight after, while
// the save is held up (here by another copy's save holding the lock), still keeps the dismissal.
TEST_F(OrdersSharingTest, ACloseRightAfterCancellingKeepsTheDismissal) {
    start();
    buy();
    const std::string id = order()->order_id;
    ASSERT_FALSE(on_disk().of(mine())[0].dismissed);

    auto other_save = std::make_unique<OrdersLock>(orders_file());
    ASSERT_TRUE(other_save->held());
    ASSERT_TRUE(h->click("取消订单"));
    h->frames(2);
    std::atomic<bool> closed{false};
    std::atomic<bool> all_written{false};
    std::thread closing([&] {
        all_written = h->app().history.finish_writing();
        closed = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(closed.load());  // still waiting for the writer
    other_save.reset();
    closing.join();
    EXPECT_TRUE(all_written.load());
    // Read as the next start would, before anything else runs.
    const OrdersBook disk = load_orders(orders_file()).book;
    ASSERT_EQ(disk.of(mine()).size(), 1u);
    EXPECT_EQ(disk.of(mine())[0].order_id, id);
    EXPECT_TRUE(disk.of(mine())[0].dismissed);
}

// A file that cannot be read at start is not damage: it is not moved aside, the run's saves do not
// replace it, and once it can be read the run's orders are merged into it.
TEST_F(OrdersSharingTest, AnUnreadableFileIsNeitherMovedNorOverwritten) {
    OrdersBook earlier;
    earlier.put(mine(), notes_order("earlier", "paid", NOW_MS - 2 * HOUR_MS));
    plant(earlier);
    const std::string good = TempDir::read(orders_file());
    // A folder in its place reads as a failure for every user, the superuser too.
    fs::remove(orders_file());
    fs::create_directory(orders_file());
    start();
    EXPECT_TRUE(h->app().history.file_unreadable());
    buy();
    const std::string id = order()->order_id;
    h->app().history.wait_written();
    EXPECT_TRUE(fs::is_directory(orders_file()));
    EXPECT_TRUE(damaged_copies().empty());

    // Readable again (the program that held it let go): the next change is merged into it.
    fs::remove(orders_file());
    TempDir::write(orders_file(), good);
    ASSERT_TRUE(h->click("我已支付"));
    ASSERT_TRUE(h->settle());
    const OrdersBook disk = on_disk();
    ASSERT_EQ(disk.of(mine()).size(), 2u) << orders_text(disk);
    EXPECT_EQ(disk.of(mine())[0].order_id, id);
    EXPECT_EQ(disk.of(mine())[1].order_id, "earlier");
    EXPECT_TRUE(damaged_copies().empty());
}

// Orders belong to the shop they were made with: with another address the list shows none of the
// first shop's, its unfinished order with its payment code is not brought back or checked there,
// and changing the address in the server window applies at once, both ways.
TEST_F(OrdersSharingTest, AnotherServiceAddressShowsAndResumesNoneOfTheOtherShopsOrders) {
    TestShop second;
    sell_notes(second);
    second.set_order_status("await_confirm");
    shop.set_order_status("await_confirm");
    OrdersBook book;
    book.put(mine(), notes_order("first-shop", "await_confirm", NOW_MS - HOUR_MS));
    book.put({ME, second.url()}, notes_order("second-shop", "pending", NOW_MS - 2 * HOUR_MS));
    plant(book);
    save_server(dir / std::string(SETTINGS_FILE_NAME), second.url());
    start();

    ASSERT_TRUE(order());
    EXPECT_EQ(order()->order_id, "second-shop");
    h->advance(3001ms);
    ASSERT_TRUE(h->run_until([&] { return second.count("/api/order/second-shop") >= 1; }));
    ASSERT_TRUE(h->click("账号"));
    ASSERT_TRUE(h->shows("订单号 second-shop"));
    EXPECT_FALSE(h->shows("订单号 first-shop"));
    h->app().nav.show_account = false;
    h->frames(2);

    // To the first shop, through the server window.
    ASSERT_TRUE(h->click("⚙"));
    ASSERT_TRUE(h->type_into("##server", shop.url()));
    ASSERT_TRUE(h->click("保存并重连"));
    h->frames(3);
    ASSERT_EQ(h->app().connection.server, shop.url());
    ASSERT_TRUE(order());
    EXPECT_EQ(order()->order_id, "first-shop");
    EXPECT_TRUE(h->shows_text_containing("你有一笔未完成的订单"));
    const std::size_t second_checks = second.count("/api/order/second-shop");
    h->advance(3001ms);
    ASSERT_TRUE(h->run_until([&] { return shop.count("/api/order/first-shop") >= 1; }));
    h->app().nav.show_account = true;
    h->frames(3);
    EXPECT_TRUE(h->shows("订单号 first-shop"));
    EXPECT_FALSE(h->shows("订单号 second-shop"));
    h->advance(3001ms);
    h->frames(5);
    EXPECT_EQ(second.count("/api/order/second-shop"), second_checks);
    EXPECT_EQ(shop.count("/api/order/second-shop") + second.count("/api/order/first-shop"), 0u);
    // Neither order was let go: each is still unfinished at its own shop.
    const OrdersBook disk = on_disk();
    ASSERT_EQ(disk.of({ME, second.url()}).size(), 1u);
    EXPECT_TRUE(disk.of({ME, second.url()})[0].unfinished());
    EXPECT_TRUE(disk.of(mine())[0].unfinished());
}

// Checks the list asked for one account are not sent once it has signed out and another signs
// in, and the answers of those already out do not land in the other account's rows.
TEST_F(OrdersSharingTest, ChecksQueuedForOneAccountAreNotSentForTheNext) {
    constexpr const char* THEM = "them@example.com";
    OrdersBook book;
    for (int i = 1; i <= 5; ++i)
        book.put(mine(), notes_order("a-" + std::to_string(i), "pending", NOW_MS - 30 * HOUR_MS - static_cast<std::uint64_t>(i)));
    book.put(owner(THEM), notes_order("a-1", "pending", NOW_MS - 30 * HOUR_MS));  // the same number, someone else's row
    plant(book);
    shop.set_order_status("paid");
    {
        httplib::Client service(shop.url());
        const auto registered =
            service.Post("/api/register", R"({"email":"them@example.com","password":"secret-2"})", "application/json");
        ASSERT_TRUE(registered);
        ASSERT_EQ(registered->status, 200);
    }
    start();
    const auto asked = [&] {
        std::size_t count = 0;
        for (int i = 1; i <= 5; ++i) count += shop.count("/api/order/a-" + std::to_string(i));
        return count;
    };

    shop.close_gate();
    ASSERT_TRUE(h->click("账号"));
    ASSERT_TRUE(h->run_until([&] { return asked() >= 3; }, 5s));
    ASSERT_TRUE(h->click("退出登录"));
    ASSERT_TRUE(h->settle());
    ASSERT_FALSE(h->app().connection.account);
    h->frames(3);
    shop.open_gate();
    ASSERT_TRUE(h->click("登录 / 注册"));
    ASSERT_TRUE(h->type_into("##邮箱", THEM));
    ASSERT_TRUE(h->type_into("##密码", "secret-2"));
    ASSERT_TRUE(h->click("登 录"));
    ASSERT_TRUE(h->settle());
    ASSERT_TRUE(h->app().connection.account);
    ASSERT_EQ(h->app().connection.account->email, THEM);
    std::this_thread::sleep_for(200ms);
    h->advance(1000ms);
    h->frames(10);
    EXPECT_EQ(asked(), 3u);  // the two still queued never went out
    EXPECT_FALSE(h->app().history.checking());
    const OrdersBook disk = on_disk();
    ASSERT_EQ(disk.of(owner(THEM)).size(), 1u);
    EXPECT_EQ(disk.of(owner(THEM))[0].status, "pending");
}

}  // namespace
}  // namespace orvel
