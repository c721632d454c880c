// Orders beyond one run against a loopback service: what the orders file records, the order that
// comes back after a restart, the list of the account's orders and its checks, and the window's
// request for attention when an order ends out of sight.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "access/access.hpp"
#include "files/local_files.hpp"
#include "files/orders_file.hpp"
#include "headless_ui.hpp"
#include "notes_orders.hpp"
#include "temp_dir.hpp"
#include "test_shop.hpp"

namespace orvel {
namespace {

using testing::HeadlessUi;
using testing::notes_order;
using testing::sell_notes;
using testing::TempDir;
using testing::TestShop;
using namespace std::chrono_literals;

using testing::HOUR_MS;
using testing::ME;
using testing::NOW_MS;

class FakeAttention final : public WindowAttention {
public:
    bool is_focused = false;
    int requests = 0;
    bool focused() const override { return is_focused; }
    void request() override { ++requests; }
};

struct OrderHistoryTest : ::testing::Test {
    TempDir dir;
    TestShop shop;
    FakeAttention attention;
    std::unique_ptr<HeadlessUi> h;

    void SetUp() override {
        sell_notes(shop);
        save_server(dir / std::string(SETTINGS_FILE_NAME), shop.url());
        sign_in_as(ME);
    }

    std::filesystem::path orders_file() const { return dir / std::string(ORDERS_FILE_NAME); }
    OrdersOwner owner(const std::string& email) const { return {email, shop.url()}; }
    OrdersOwner mine() const { return owner(ME); }
    void sign_in_as(const std::string& email) {
        TempDir::write(dir / std::string(ACCOUNT_FILE_NAME), R"({"email":")" + email + R"(","token":"tok","ts":1})");
    }
    // The file holds this book and nothing else (a save would merge into what is there).
    void plant(const OrdersBook& book) {
        std::filesystem::remove(orders_file());
        ASSERT_TRUE(save_orders(orders_file(), book));
    }

    void start() {
        h.reset();  // the earlier run has ended (and its file is whole)
        h = std::make_unique<HeadlessUi>(dir.path());
        h->ui().set_attention(&attention);
        ASSERT_TRUE(h->settle());
        h->frames(2);
    }
    OrdersBook on_disk() {
        h->app().history.wait_written();
        return load_orders(orders_file(), shop.url()).book;
    }
    const Order* order() { return h->app().order.order(); }
    std::size_t checks(const std::string& id) const { return shop.count("/api/order/" + id); }
    void open_list() {
        ASSERT_TRUE(h->click("账号"));
        ASSERT_TRUE(h->shows("我的订单"));
    }
};

TEST_F(OrderHistoryTest, AnUnfinishedOrderComesBackAfterARestartAndIsFollowedToTheEnd) {
    OrdersBook book;
    book.put(mine(), notes_order("too-old", "await_confirm", NOW_MS - 25 * HOUR_MS));
    book.put(mine(), notes_order("older", "pending", NOW_MS - 2 * HOUR_MS));
    book.put(mine(), notes_order("newest", "await_confirm", NOW_MS - HOUR_MS));
    book.put(owner("other@example.com"), notes_order("theirs", "pending", NOW_MS - 1));
    plant(book);
    shop.set_order_status("await_confirm");
    start();

    ASSERT_TRUE(order());
    EXPECT_EQ(order()->order_id, "newest");
    EXPECT_TRUE(h->shows("你有一笔未完成的订单: 云笔记 · 月付 · ¥19.90"));
    ASSERT_TRUE(h->find("查看"));
    EXPECT_EQ(h->find("查看")->name, "查看 你有一笔未完成的订单: 云笔记 · 月付 · ¥19.90");

    // Its checks go on as a new order's: none in the first 3 s, then every 3 s.
    h->advance(3000ms);
    h->frames(3);
    EXPECT_EQ(checks("newest"), 0u);
    h->advance(1ms);
    ASSERT_TRUE(h->run_until([&] { return checks("newest") == 1; }));

    ASSERT_TRUE(h->click("查看"));
    h->frames(2);
    EXPECT_EQ(h->app().nav.selected, "notes");
    EXPECT_FALSE(h->shows_text_containing("你有一笔未完成的订单"));
    EXPECT_TRUE(h->shows("已通知,等待确认收款…"));
    EXPECT_TRUE(h->find("payqr"));

    shop.set_order_status("paid");
    h->advance(3001ms);
    ASSERT_TRUE(h->run_until([&] { return order() && order()->status == "paid"; }));
    EXPECT_EQ(h->app().foreground.status_line, (Status{false, ORDER_PAID_TEXT}));
    EXPECT_EQ(attention.requests, 1);  // the window was not focused
    const std::size_t seen = checks("newest");
    h->advance(6001ms);
    h->frames(3);
    EXPECT_EQ(checks("newest"), seen);

    const OrdersBook after = on_disk();
    ASSERT_EQ(after.of(mine()).size(), 3u);
    EXPECT_EQ(after.of(mine())[0].status, "paid");
    EXPECT_FALSE(after.of(mine())[0].qr);
    EXPECT_EQ(after.of(mine())[1].status, "pending");
    EXPECT_EQ(after.of(owner("other@example.com")).size(), 1u);
}

TEST_F(OrderHistoryTest, AnotherAccountOnThisPcSeesNoneOfThem) {
    OrdersBook book;
    book.put(owner("other@example.com"), notes_order("theirs", "pending", NOW_MS - 1));
    plant(book);
    start();
    EXPECT_FALSE(order());
    EXPECT_FALSE(h->shows_text_containing("未完成的订单"));
    open_list();
    EXPECT_TRUE(h->shows("还没有订单"));
    EXPECT_FALSE(h->shows_text_containing("theirs"));
    h->frames(3);
    EXPECT_EQ(checks("theirs"), 0u);
}

// Opening the list asks about each unfinished order, three at a time; a check that fails in any
// way leaves its row as it was.
TEST_F(OrderHistoryTest, OpeningTheListChecksTheUnfinishedOrders) {
    struct Case {
        const char* name;
        int forced;        // status code the service answers with; 0: it answers normally
        bool unreachable;  // no service at all (status 0)
        const char* word;  // the unfinished rows afterwards
    };
    const Case cases[] = {
        {"confirmed", 0, false, "已完成"},
        {"signed in elsewhere (401)", 401, false, "待支付"},
        {"service failure (500)", 500, false, "待支付"},
        {"no connection (0)", 0, true, "待支付"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = "u" + std::to_string(++n) + "-";
        OrdersBook book;
        for (int i = 1; i <= 5; ++i)
            book.put(mine(), notes_order(first + std::to_string(i), "pending", NOW_MS - 30 * HOUR_MS - static_cast<std::uint64_t>(i)));
        OrderRecord dismissed = notes_order("dismissed", "pending", NOW_MS - 40 * HOUR_MS);
        dismissed.dismissed = true;
        book.put(mine(), dismissed);
        book.put(mine(), notes_order("done", "paid", NOW_MS - 50 * HOUR_MS));
        plant(book);
        shop.set_order_status("paid");
        shop.force_status("/api/order/", c.forced);
        // No service at that address: the orders are planted as made with it.
        const OrdersOwner owner = c.unreachable ? OrdersOwner{ME, "http://127.0.0.1:1"} : mine();
        if (c.unreachable) {
            OrdersBook there;
            for (const auto& r : book.of(mine())) there.put(owner, r);
            plant(there);
            save_server(dir / std::string(SETTINGS_FILE_NAME), owner.service);
        }
        start();
        ASSERT_FALSE(order());  // all older than a day: nothing comes back, but the list has them

        shop.close_gate();
        open_list();
        EXPECT_EQ(h->find_all("待支付").size(), 5u);
        EXPECT_TRUE(h->shows("已取消"));
        EXPECT_TRUE(h->shows("已完成"));
        const auto asked = [&] {
            std::size_t count = 0;
            for (int i = 1; i <= 5; ++i) count += checks(first + std::to_string(i));
            return count;
        };
        if (!c.unreachable) {
            ASSERT_TRUE(h->run_until([&] { return asked() >= 3; }, 5s));
            std::this_thread::sleep_for(200ms);
            h->frames(5);
            EXPECT_EQ(asked(), 3u);  // three at once, the rest once those answer
        }
        shop.open_gate();
        ASSERT_TRUE(h->run_until([&] { return !h->app().history.checking(); }));
        h->frames(2);
        EXPECT_EQ(checks("dismissed") + checks("done"), 0u);
        EXPECT_EQ(h->find_all(c.word).size(), std::string(c.word) == "已完成" ? 6u : 5u);
        h->app().history.wait_written();
        OrdersBook disk = load_orders(orders_file()).book;
        for (int i = 1; i <= 5; ++i) {
            const OrderRecord* r = disk.find(owner, first + std::to_string(i));
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, c.forced == 0 && !c.unreachable ? "paid" : "pending");
        }
        shop.force_status("/api/order/", 0);
        save_server(dir / std::string(SETTINGS_FILE_NAME), shop.url());
    }
}

TEST_F(OrderHistoryTest, AnOrderIsRecordedAndADismissedOneStaysDismissed) {
    start();
    ASSERT_TRUE(h->click("云笔记"));
    ASSERT_TRUE(h->click("购买"));
    ASSERT_TRUE(h->settle());
    ASSERT_TRUE(order());
    const std::string id = order()->order_id;
    {
        const OrdersBook book = on_disk();
        ASSERT_EQ(book.of(mine()).size(), 1u);
        const OrderRecord& r = book.of(mine())[0];
        EXPECT_EQ(r, (OrderRecord{id, "notes", "云笔记", "月付", 19.9, NOW_MS + 0, "pending", false, "data:,x", ""}))
            << orders_text(book);
    }
    ASSERT_TRUE(h->click("取消订单"));
    h->frames(2);
    EXPECT_TRUE(on_disk().of(mine())[0].dismissed);
    EXPECT_FALSE(on_disk().of(mine())[0].qr);

    // Not brought back; listed as cancelled, with its number to copy.
    start();
    EXPECT_FALSE(order());
    open_list();
    EXPECT_TRUE(h->shows("已取消"));
    EXPECT_TRUE(h->shows("订单号 " + id));
    ASSERT_TRUE(h->click("复制"));
    EXPECT_EQ(h->clipboard(), id);
}

TEST_F(OrderHistoryTest, TheWindowAsksForAttentionOnlyWhenTheUserLooksElsewhere) {
    for (const char* outcome : {"paid", "rejected"}) {
        for (const bool focused : {true, false}) {
            SCOPED_TRACE(std::string(outcome) + (focused ? " focused" : " unfocused"));
            start();
            attention.is_focused = focused;
            attention.requests = 0;
            ASSERT_TRUE(h->click("云笔记"));
            ASSERT_TRUE(h->click("购买"));
            ASSERT_TRUE(h->settle());
            ASSERT_TRUE(h->click("我已支付"));
            ASSERT_TRUE(h->settle());
            EXPECT_EQ(attention.requests, 0);  // awaiting confirmation is no outcome yet
            shop.set_order_status(outcome);
            h->advance(3001ms);
            ASSERT_TRUE(h->run_until([&] { return order() && order()->status == outcome; }));
            h->frames(3);
            EXPECT_EQ(attention.requests, focused ? 0 : 1);
            EXPECT_EQ(on_disk().of(mine())[0].status, outcome);
        }
    }
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// The notice's button and each row's copy button are Tab stops, named for what they act on.
TEST_F(OrderHistoryTest, TheNoticeAndTheListAreReachedByTab) {
    OrdersBook book;
    book.put(mine(), notes_order("done", "paid", NOW_MS - 3 * HOUR_MS));
    book.put(mine(), notes_order("newest", "pending", NOW_MS - HOUR_MS));
    plant(book);
    start();
    const auto tab_to = [&](const std::string& name) {
        for (int i = 0; i < 12 && h->focused_name() != name; ++i) {
            h->press(ImGuiKey_Tab);
            h->frames(2);
        }
        return h->focused_name() == name;
    };
    EXPECT_TRUE(tab_to("查看 你有一笔未完成的订单: 云笔记 · 月付 · ¥19.90"));
    h->press(ImGuiKey_Enter);
    h->frames(3);
    EXPECT_EQ(h->app().nav.selected, "notes");
    EXPECT_TRUE(h->shows("我已支付"));

    h->app().nav.show_account = true;
    h->frames(3);
    EXPECT_TRUE(tab_to("复制订单号 done (云笔记 · 月付 · ¥19.90 · 已完成)"));
    h->press(ImGuiKey_Enter);
    h->frames(2);
    EXPECT_EQ(h->clipboard(), "done");
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// What a screen reader is given: the notice's button by name, pressed through the tree, and the
// resumed order's outcome told like any other.
TEST_F(OrderHistoryTest, AScreenReaderFindsTheNoticeAndHearsTheResumedOrderEnd) {
    OrdersBook book;
    book.put(mine(), notes_order("newest", "await_confirm", NOW_MS - HOUR_MS));
    plant(book);
    shop.set_order_status("await_confirm");
    start();
    access::Access acc(h->ui());
    h->frames(3);
    const std::string name = "查看 你有一笔未完成的订单: 云笔记 · 月付 · ¥19.90";
    const auto* node = acc.hub()->snapshot()->by_name(name, access::Role::Button);
    ASSERT_TRUE(node);
    const auto key = node->key;
    std::thread([hub = acc.hub(), key] { hub->post({access::Action::Kind::Press, key}); }).join();
    h->frames(4);
    EXPECT_EQ(h->app().nav.selected, "notes");
    acc.hub()->take_announcements();

    shop.set_order_status("paid");
    h->advance(3001ms);
    ASSERT_TRUE(h->run_until([&] { return order() && order()->status == "paid"; }));
    h->frames(10);
    std::vector<std::string> news;
    for (const auto& a : acc.hub()->take_announcements())
        if (a.kind == access::Announcement::Kind::Polite) news.push_back(a.text);
    EXPECT_EQ(news, (std::vector<std::string>{ORDER_PAID_TEXT}));
}

}  // namespace
}  // namespace orvel
