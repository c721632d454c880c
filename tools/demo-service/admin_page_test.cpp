// The operator page in a real headless Chromium, driven through chromedriver, against the real
// service on loopback; the buyer's side is the client's own order-status request.
#include "service_fixture.hpp"
#include "web_driver.hpp"

#include "net/tasks.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace orvel::demo {
namespace {

using nlohmann::json;
using test_support::DemoServiceTest;
using test_support::ScratchDir;
using test_support::WebDriver;
using test_support::eventually;

// The rows of the order table as the browser shows them: order id, then each cell's text.
constexpr const char* kRowsScript = R"(
    return [...document.querySelectorAll("#orders tr")].map(r => [r.dataset.order, ...[...r.cells].map(c => c.textContent)]);
)";

std::string client_status(const std::string& base, const std::string& token, const std::string& id) {
    Msg msg = order_status_task(ApiClient(base), token, id);
    auto* status = std::get_if<Msg::OrderStatus>(&msg.kind);
    return status ? status->status : "";
}

TEST_F(DemoServiceTest, OperatorConfirmsAPaymentOnThePageInARealBrowser) {
    const std::string chromium = test_support::find_program("chromium");
    const std::string chromedriver = test_support::find_program("chromedriver");
    if (chromium.empty() || chromedriver.empty()) GTEST_SKIP() << "chromium or chromedriver is not installed";

    start();
    // An address that is also markup: the page must show it as text, never build elements from it.
    const std::string tricky = "<b>buyer</b>@example.com";
    std::string earlier_buyer = sign_up("early@example.com");
    std::string decided = order(earlier_buyer)["order"].value("orderId", "");
    ASSERT_EQ(post("/admin/orders/" + decided + "/confirm", json::object()).status, 200);
    advance(std::chrono::minutes(5));
    std::string token = sign_up(tricky);
    std::string id = order(token, "lumicap", "lumicap-month")["order"].value("orderId", "");
    ASSERT_EQ(post("/api/order/paid", {{"orderId", id}}, token).status, 200);
    ASSERT_EQ(client_status(server_->url(), token, id), "await_confirm");

    ScratchDir profile;
    ASSERT_FALSE(profile.path().empty());
    WebDriver browser(chromedriver, chromium, profile.path());
    ASSERT_TRUE(browser.ok()) << browser.error();
    ASSERT_TRUE(browser.open(server_->url() + "/admin")) << browser.error();

    json rows;
    ASSERT_TRUE(eventually([&] {
        rows = browser.run(kRowsScript);
        return rows.is_array() && rows.size() == 2;
    })) << rows.dump();
    // Newest first: id, e-mail, product, plan, amount, status, time, actions.
    EXPECT_EQ(rows[0][0], id);
    EXPECT_EQ(rows[0][1], id);
    EXPECT_EQ(rows[0][2], tricky);
    EXPECT_FALSE(rows[0][3].get<std::string>().empty());
    EXPECT_NE(rows[0][3], "lumicap");  // the product's name, not its identifier
    EXPECT_EQ(rows[0][6], "待确认收款");
    EXPECT_NE(rows[0][7].get<std::string>().find("2023"), std::string::npos) << rows[0][7];
    EXPECT_EQ(rows[0][8], "确认收款驳回");
    EXPECT_EQ(rows[1][0], decided);
    EXPECT_EQ(rows[1][6], "已收款");
    EXPECT_EQ(rows[1][8], "");  // a decided order offers no buttons
    EXPECT_EQ(browser.run("return document.querySelectorAll('#orders b').length;"), 0);

    // The page's look: dark background, accent-filled confirm button.
    EXPECT_EQ(browser.run("return getComputedStyle(document.body).backgroundColor;"), "rgb(20, 22, 27)");
    EXPECT_EQ(browser.run("return getComputedStyle(document.querySelector('button.confirm')).backgroundColor;"),
              "rgb(46, 206, 150)");
    if (const char* dir = std::getenv("ORVEL_SCREENSHOT_DIR")) {
        auto png = browser.screenshot();
        std::ofstream(std::filesystem::path(dir) / "admin-page.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }

    std::string button = browser.find("//tr[@data-order='" + id + "']//button[text()='确认收款']");
    ASSERT_FALSE(button.empty());
    ASSERT_TRUE(browser.click(button)) << browser.error();
    EXPECT_TRUE(eventually([&] { return client_status(server_->url(), token, id) == "paid"; }));
    EXPECT_TRUE(eventually([&] {
        rows = browser.run(kRowsScript);
        return rows.is_array() && rows.size() == 2 && rows[0][6] == "已收款" && rows[0][8] == "";
    })) << rows.dump();
}

}  // namespace
}  // namespace orvel::demo
