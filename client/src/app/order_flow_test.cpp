// Ordering and paying through the order panel against a loopback service: the panel's states, the
// periodic status check, and what ends or keeps an order.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>

#include <httplib.h>

#include "app/requests.hpp"
#include "files/local_files.hpp"
#include "headless_ui.hpp"
#include "image/image.hpp"
#include "loopback_server.hpp"
#include "temp_dir.hpp"
#include "test_shop.hpp"

namespace orvel {
namespace {

using testing::HeadlessUi;
using testing::LoopbackServer;
using testing::SeenRequest;
using testing::TempDir;
using testing::TestShop;
using namespace std::chrono_literals;

constexpr const char* HINT = "扫码支付时请在备注里写上你的登录邮箱,便于对账。";
constexpr const char* NOTE = "转账备注请写登录邮箱";

std::string qr_data_url() {
    const std::string encoded = encode_base64(testing::chequer_png(), 76);  // CRLF lines, as mail-style encoders give
    EXPECT_NE(encoded.find("\r\n"), std::string::npos);
    return "data:image/png;base64," + encoded;
}

struct OrderFlowTest : ::testing::Test {
    TempDir dir;
    TestShop shop;
    std::unique_ptr<HeadlessUi> h;

    void SetUp() override {
        shop.set_catalog({{"products",
                           {{{"app", "notes"}, {"name", "云笔记"}, {"plans", {{{"id", "m"}, {"name", "月付"}, {"price", 19.9}}}}}}}});
        shop.set_order_reply({{"order", {{"amount", 19.9}, {"planName", "月付"}}}, {"qr", {{"qr", qr_data_url()}, {"note", NOTE}}}});
        save_server(dir / std::string(SETTINGS_FILE_NAME), shop.url());
        TempDir::write(account_file(), R"({"email":"buyer@example.com","token":"tok-buyer","ts":1})");
        h = std::make_unique<HeadlessUi>(dir.path());
        ASSERT_TRUE(h->settle());
        ASSERT_TRUE(h->click("云笔记"));
        ASSERT_TRUE(h->shows("购买"));
    }

    std::filesystem::path account_file() const { return dir / std::string(ACCOUNT_FILE_NAME); }

    void buy() {
        ASSERT_TRUE(h->click("购买"));
        ASSERT_TRUE(h->settle());
        ASSERT_TRUE(h->app().order.order());
    }

    bool can_buy() const {
        const auto button = h->find("购买");
        return button && !button->disabled;
    }

    std::string order_id() const { return h->app().order.order() ? h->app().order.order()->order_id : std::string(); }
    std::size_t checks(const std::string& id) const { return shop.count("/api/order/" + id); }

    SeenRequest last_request(const std::string& path) const {
        SeenRequest found;
        for (const auto& r : shop.requests())
            if (r.path == path) found = r;
        return found;
    }

    // Buys, reports the payment and lets the service answer the next check with `outcome`.
    void pay_and_get(const std::string& outcome) {
        buy();
        ASSERT_TRUE(h->click("我已支付"));
        ASSERT_TRUE(h->settle());
        ASSERT_EQ(h->app().order.order()->status, "await_confirm");
        shop.set_order_status(outcome);
        h->advance(3001ms);
        ASSERT_TRUE(h->run_until([&] { return h->app().order.order() && h->app().order.order()->status == outcome; }));
    }
};

TEST_F(OrderFlowTest, PaidOrderConfirmsOnceAndFinishes) {
    buy();
    const std::string id = order_id();
    EXPECT_EQ(last_request("/api/order").body, R"({"app":"notes","plan":"m"})");
    EXPECT_EQ(h->app().foreground.status_line, (Status{false, "已下单,请扫码支付后点「我已支付」"}));
    EXPECT_EQ(h->app().order.order()->status, "pending");
    ASSERT_TRUE(h->app().order.qr());
    const auto qr = h->find("payqr");
    ASSERT_TRUE(qr);
    EXPECT_FLOAT_EQ(qr->rect.GetWidth(), 180.0f);
    EXPECT_FLOAT_EQ(qr->rect.GetHeight(), 180.0f);
    for (const char* shown : {"支付:月付", "应付 ¥19.90", NOTE, "我已支付", "取消订单", HINT}) {
        SCOPED_TRACE(shown);
        EXPECT_TRUE(h->shows(shown));
    }
    EXPECT_FALSE(h->shows("(未配置收款码,请联系客服)"));
    EXPECT_FALSE(can_buy());

    // No check during the first three seconds of a new order.
    h->advance(3000ms);
    h->frames(3);
    EXPECT_EQ(checks(id), 0u);

    ASSERT_TRUE(h->click("我已支付"));
    ASSERT_TRUE(h->settle());
    const SeenRequest report = last_request("/api/order/paid");
    EXPECT_EQ(last_request("/api/order/paid").body, R"({"orderId":")" + id + R"("})");
    EXPECT_EQ(report.header("Authorization"), "Bearer tok-buyer");
    EXPECT_EQ(h->app().order.order()->status, "await_confirm");
    EXPECT_TRUE(h->shows("已通知,等待确认收款…"));
    EXPECT_FALSE(h->shows("我已支付"));
    EXPECT_TRUE(h->shows("取消订单"));
    EXPECT_FALSE(can_buy());

    shop.set_order_status("paid");
    h->advance(1ms);
    ASSERT_TRUE(h->run_until([&] { return h->app().order.order()->status == "paid"; }));
    EXPECT_EQ(last_request("/api/order/" + id).header("Authorization"), "Bearer tok-buyer");
    ASSERT_TRUE(h->app().foreground.status_line);
    EXPECT_FALSE(h->app().foreground.status_line->is_error);
    EXPECT_TRUE(h->shows(h->app().foreground.status_line->text));
    EXPECT_TRUE(h->shows("支付:月付"));
    EXPECT_TRUE(h->shows("完成"));
    EXPECT_TRUE(can_buy());
    for (const char* gone : {"payqr", "应付 ¥19.90", "取消订单", HINT}) {
        SCOPED_TRACE(gone);
        EXPECT_FALSE(h->shows(gone));
    }
    // Checks stop for a paid order.
    const auto seen = checks(id);
    h->advance(10s);
    h->frames(3);
    EXPECT_EQ(checks(id), seen);

    // A second "paid" does not confirm again.
    h->app().foreground.status_line = Status{false, "别的消息"};
    h->app().order.apply(Msg::OrderStatus{"paid"}, h->app().foreground.status_line);
    EXPECT_EQ(h->app().foreground.status_line, (Status{false, "别的消息"}));

    ASSERT_TRUE(h->click("完成"));
    EXPECT_FALSE(h->app().order.order());
    EXPECT_FALSE(h->app().order.qr());
    EXPECT_FALSE(h->shows("支付:月付"));
}

// The code is decoded once, when the order arrives: a missing or broken one leaves the panel with
// its note for good, and the order is payable as usual.
TEST_F(OrderFlowTest, OrderWithoutAUsableCodeSaysSo) {
    const std::pair<const char*, nlohmann::json> cases[] = {
        {"missing", {{"note", NOTE}}},
        {"not a picture", {{"qr", "data:image/png;base64,AAAAAAAA"}, {"note", NOTE}}},
    };
    for (const auto& [name, qr] : cases) {
        SCOPED_TRACE(name);
        shop.set_order_reply({{"order", {{"amount", 19.9}, {"planName", "月付"}}}, {"qr", qr}});
        buy();
        h->frames(2);
        EXPECT_FALSE(h->app().order.qr());
        EXPECT_FALSE(h->shows("payqr"));
        EXPECT_TRUE(h->shows("(未配置收款码,请联系客服)"));
        EXPECT_TRUE(h->shows("我已支付"));
        ASSERT_TRUE(h->click("取消订单"));
    }
}

TEST_F(OrderFlowTest, RejectedOrderHidesThePanelAndStopsChecking) {
    pay_and_get("rejected");
    EXPECT_EQ(h->app().foreground.status_line, (Status{true, "订单被驳回,请联系客服"}));
    EXPECT_FALSE(h->shows("支付:月付"));
    EXPECT_TRUE(can_buy());
    const auto seen = checks(order_id());
    h->advance(10s);
    h->frames(3);
    EXPECT_EQ(checks(order_id()), seen);
}

// Nobody is signed in to pay or follow the order once the sign-in has ended: the panel goes, no
// check goes out without a token, and the order comes back when the user signs in again.
TEST_F(OrderFlowTest, ExpiredSignInOnReportClosesTheOrderUntilTheNextSignIn) {
    buy();
    const std::string id = order_id();
    shop.force_status("/api/order/paid", 401);
    ASSERT_TRUE(h->click("我已支付"));
    ASSERT_TRUE(h->settle());
    EXPECT_EQ(h->app().foreground.status_line, (Status{true, "登录已过期,请重新登录"}));
    EXPECT_FALSE(h->app().connection.account);
    EXPECT_EQ(h->app().forms.login_email, "buyer@example.com");  // signing in again needs only the password
    EXPECT_FALSE(std::filesystem::exists(account_file()));
    EXPECT_FALSE(h->app().order.order());
    EXPECT_FALSE(h->shows("我已支付"));
    EXPECT_FALSE(h->shows("支付:月付"));
    EXPECT_TRUE(can_buy());

    h->advance(3001ms);
    h->frames(3);
    h->advance(3001ms);
    h->frames(3);
    EXPECT_EQ(checks(id), 0u);

    shop.force_status("/api/order/paid", 0);
    {
        httplib::Client service(shop.url());
        const auto registered = service.Post("/api/register", R"({"email":"buyer@example.com","password":"secret-1"})",
                                              "application/json");
        ASSERT_TRUE(registered);
        ASSERT_EQ(registered->status, 200);
    }
    ASSERT_TRUE(h->click("登录 / 注册"));
    ASSERT_TRUE(h->type_into("##密码", "secret-1"));
    ASSERT_TRUE(h->click("登 录"));
    ASSERT_TRUE(h->settle());
    ASSERT_TRUE(h->app().connection.account);
    h->frames(2);
    ASSERT_TRUE(h->app().order.order());
    EXPECT_EQ(order_id(), id);
    EXPECT_TRUE(h->shows("我已支付"));
}

// The order request answers to the order session, which keeps what is about the order and hands
// the rest to the application: a failure reaches the status line, 401 ends the sign-in, even when
// the page that asked for it has been left meanwhile.
TEST_F(OrderFlowTest, FailedOrderRequestReportsAndFreesTheControls) {
    struct Case {
        const char* name;
        int status;
        bool leave_page;
    };
    for (const Case c : {Case{"ServerError", 500, false}, Case{"Expired", 401, false}, Case{"ExpiredAfterLeaving", 401, true}}) {
        SCOPED_TRACE(c.name);
        shop.force_status("/api/order", c.status);
        shop.close_gate();  // the answer waits at the service
        ASSERT_TRUE(h->click("购买"));
        EXPECT_TRUE(h->app().foreground.busy);
        if (c.leave_page) {
            ASSERT_TRUE(h->click("← 产品墙"));
        }
        shop.open_gate();
        ASSERT_TRUE(h->settle());
        EXPECT_FALSE(h->app().order.order());
        ASSERT_TRUE(h->app().foreground.status_line);
        EXPECT_TRUE(h->app().foreground.status_line->is_error);
        EXPECT_EQ(h->app().connection.account.has_value(), c.status != 401);
        if (c.status == 401) {
            EXPECT_EQ(h->app().foreground.status_line->text, "登录已过期,请重新登录");
            TempDir::write(account_file(), R"({"email":"buyer@example.com","token":"tok-buyer","ts":1})");
            h->app().connection.account = load_account(account_file());
        }
        if (c.leave_page) {
            ASSERT_TRUE(h->click("云笔记"));
        }
        h->frame();
        EXPECT_TRUE(can_buy());
    }
}

TEST_F(OrderFlowTest, CancelLeavingAndSigningOutDiscardTheOrderWithoutRequests) {
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"Cancel",
         [&] {
             ASSERT_TRUE(h->click("取消订单"));
             EXPECT_FALSE(h->app().order.qr());
         }},
        {"BackToWall",
         [&] {
             ASSERT_TRUE(h->click("← 产品墙"));
             EXPECT_FALSE(h->app().nav.selected);
             ASSERT_TRUE(h->click("云笔记"));
         }},
        {"SignOut",
         [&] {
             ASSERT_TRUE(h->click("账号"));
             ASSERT_TRUE(h->click("退出登录"));
             ASSERT_TRUE(h->settle());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buy();
        const std::string id = order_id();
        c.act();
        EXPECT_FALSE(h->app().order.order());
        // The line that asked to pay goes with the order it spoke of.
        EXPECT_FALSE(h->shows_text_containing("已下单"));
        EXPECT_NE(h->app().foreground.status_line, (Status{false, ORDER_PLACED_TEXT}));
        EXPECT_FALSE(h->shows("支付:月付"));
        EXPECT_TRUE(can_buy());
        h->advance(3001ms);
        h->frames(3);
        EXPECT_EQ(checks(id), 0u);
    }
    EXPECT_EQ(shop.count("/api/order/paid"), 0u);
}

TEST_F(OrderFlowTest, CancelKeepsAStatusLineAboutSomethingElse) {
    buy();
    h->app().foreground.status_line = Status{true, "别的消息"};
    ASSERT_TRUE(h->click("取消订单"));
    EXPECT_EQ(h->app().foreground.status_line, (Status{true, "别的消息"}));
}

TEST_F(OrderFlowTest, OrderAnsweredAfterItsPageWasLeftIsDropped) {
    shop.close_gate();  // the order request waits at the service
    ASSERT_TRUE(h->click("购买"));
    ASSERT_TRUE(h->app().foreground.busy);
    ASSERT_TRUE(h->click("← 产品墙"));  // the top bar stays usable while a request runs
    ASSERT_FALSE(h->app().nav.selected);
    shop.open_gate();
    ASSERT_TRUE(h->settle());
    ASSERT_EQ(shop.count("/api/order"), 1u);  // the service did create it

    EXPECT_FALSE(h->app().order.order());
    EXPECT_FALSE(h->app().foreground.status_line);
    h->advance(3001ms);
    h->frames(3);
    EXPECT_FALSE(h->app().order.checking());
    EXPECT_EQ(checks("ord-1"), 0u);
    ASSERT_TRUE(h->click("云笔记"));
    EXPECT_FALSE(h->shows("支付:月付"));
    EXPECT_TRUE(can_buy());

    // The next order from the page is taken as usual.
    buy();
    EXPECT_TRUE(h->shows("支付:月付"));
}

TEST(OrderPhase, ParsedOnceFromTheServicesText) {
    const std::pair<const char*, OrderPhase> cases[] = {
        {"pending", OrderPhase::Pending}, {"await_confirm", OrderPhase::AwaitConfirm},
        {"paid", OrderPhase::Paid},       {"rejected", OrderPhase::Rejected},
        {"PAID", OrderPhase::Other},      {"paid ", OrderPhase::Other},
        {"", OrderPhase::Other},          {"refunded", OrderPhase::Other},
    };
    for (const auto& [text, phase] : cases) EXPECT_EQ(order_phase(text), phase) << text;
}

TEST_F(OrderFlowTest, WaitingForConfirmationDrawsAboutOneFrameASecond) {
    buy();
    ASSERT_TRUE(h->click("我已支付"));
    ASSERT_TRUE(h->settle());
    ASSERT_EQ(h->app().order.order()->status, "await_confirm");
    ASSERT_FALSE(h->app().order.checking());
    // Nearly three seconds of the window loop with no input: it draws only when a frame was asked
    // for. The next status check is not due yet, so nothing else is in flight. The wait can last
    // hours, so its spinner steps once a second, on the order's own once-a-second repaint.
    int frames = 0;
    auto elapsed = Clock::duration::zero();
    h->ui().take_repaint_deadline();
    h->frame();
    while (true) {
        const auto deadline = h->ui().take_repaint_deadline();
        ASSERT_TRUE(deadline) << "the wait stopped asking for frames";
        const auto wait = std::max(*deadline - h->ui().now(), Clock::duration(1ms));
        if (elapsed + wait > 2900ms) break;
        if (frames > 0) {
            EXPECT_GE(wait, 950ms) << "frame " << frames;
        }
        elapsed += wait;
        h->frame_after(wait);
        ++frames;
    }
    EXPECT_LE(frames, 3);
    EXPECT_GE(frames, 2);  // still visibly moving
    EXPECT_TRUE(h->shows("已通知,等待确认收款…"));
}

TEST_F(OrderFlowTest, LateStatusOfACancelledOrderNeverReachesTheNextOne) {
    // A service that holds its status answer until the test lets it go.
    std::promise<void> release;
    const auto held = release.get_future().share();
    LoopbackServer slow;
    slow.server().Get(R"(/api/order/(.+))", [held](const httplib::Request&, httplib::Response& res) {
        held.wait_for(20s);
        res.set_content(R"({"order":{"status":"paid"}})", "application/json");
    });
    slow.start();

    buy();
    const std::string first = order_id();
    h->app().connection.server = slow.url();  // the next check goes where its answer waits
    h->advance(3001ms);
    ASSERT_TRUE(h->run_until([&] { return slow.count("/api/order/" + first) == 1; }));
    h->app().connection.server = shop.url();
    ASSERT_TRUE(h->click("取消订单"));
    buy();
    const std::string second = order_id();
    ASSERT_NE(second, first);
    release.set_value();

    // Had the late "paid" kept its slot, it would have landed on this order and stopped its checks.
    h->advance(3001ms);
    ASSERT_TRUE(h->run_until([&] { return checks(second) == 1 && !h->app().order.checking(); }, 5s));
    EXPECT_EQ(order_id(), second);
    EXPECT_EQ(h->app().order.order()->status, "pending");
    EXPECT_EQ(h->app().foreground.status_line, (Status{false, "已下单,请扫码支付后点「我已支付」"}));
    EXPECT_TRUE(h->shows("我已支付"));
}

}  // namespace
}  // namespace orvel
