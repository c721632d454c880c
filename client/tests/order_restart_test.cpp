// The real executable against the demo service: an order made by keys, the client killed while the
// payment awaits the operator, and started again: the order comes back, its checks go on, the
// operator's confirmation reaches the window, and the list of orders shows it done.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/local_files.hpp"
#include "files/orders_file.hpp"
#include "headless_ui.hpp"
#include "free_port.hpp"
#include "loopback_server.hpp"
#include "net/tasks.hpp"
#include "temp_dir.hpp"

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include "x_harness.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using namespace testing;
namespace fs = std::filesystem;

constexpr const char* EMAIL = "restart@example.com";
constexpr const char* PASSWORD = "secret-1";
constexpr const char* PRODUCT = "墨笺笔记";


// A front of the demo service that passes every request on and keeps the time of each status
// check, so the test sees when the client checks and when it stops.
class CountingFront {
public:
    explicit CountingFront(int service_port) : port_(service_port) {
        auto forward = [this](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "GET" && req.path.starts_with("/api/order/")) {
                std::lock_guard lock(mutex_);
                checks_.push_back(std::chrono::steady_clock::now());
            }
            httplib::Client to("127.0.0.1", port_);
            httplib::Headers headers;
            if (req.has_header("Authorization")) headers.emplace("Authorization", req.get_header_value("Authorization"));
            const auto answer = req.method == "GET" ? to.Get(req.path, headers)
                                                    : to.Post(req.path, headers, req.body, "application/json");
            if (!answer) {
                res.status = 502;
                return;
            }
            res.status = answer->status;
            res.set_content(answer->body, answer->get_header_value("Content-Type"));
        };
        front_.server().Get(".*", forward);
        front_.server().Post(".*", forward);
        front_.start();
    }
    std::string url() const { return front_.url(); }
    std::vector<std::chrono::steady_clock::time_point> checks() const {
        std::lock_guard lock(mutex_);
        return checks_;
    }

private:
    int port_;
    LoopbackServer front_;
    mutable std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> checks_;
};

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

std::optional<OrderRecord> stored_order(const fs::path& file) {
    const auto text = read_local_file(file);
    if (!text) return std::nullopt;
    const auto book = parse_orders(*text);
    if (!book) return std::nullopt;
    // The client knows one service here (the front); whichever address it was, its orders are these.
    for (const auto& [owner, orders] : book->owners)
        if (owner.email == EMAIL && !orders.empty()) return orders.front();
    return std::nullopt;
}

// How many Tabs take the focus from the window's start to the product's card, and from its page's
// title to its first buy button: the same App headless, at the window's size, signed in.
std::pair<int, int> tabs_to_buy(const std::string& server, const fs::path& account_file) {
    TempDir dir;
    save_server(dir / std::string(SETTINGS_FILE_NAME), server);
    fs::copy_file(account_file, dir / std::string(ACCOUNT_FILE_NAME));
    HeadlessUi h(dir.path(), ImVec2(960, 880));
    EXPECT_TRUE(h.settle());
    h.frames(3);
    int to_card = 0;
    while (h.focused_name() != PRODUCT && to_card < 20) {
        h.press(ImGuiKey_Tab);
        h.frames(2);
        ++to_card;
    }
    h.press(ImGuiKey_Enter);
    h.frames(3);
    int to_buy = 0;
    while (!h.focused_name().starts_with("购买") && to_buy < 20) {
        h.press(ImGuiKey_Tab);
        h.frames(2);
        ++to_buy;
    }
    return {to_card, to_buy};
}

struct OrderRestartWindow : ::testing::Test {
    std::optional<VirtualDisplay> xvfb;
    TempDir dir;

    std::string xdotool_output(const std::vector<std::string>& args) {
        return testing::xdotool_output(*xvfb, dir / "xdotool.out", args);
    }
    void xdotool(const std::vector<std::string>& args) { ASSERT_TRUE(testing::xdotool(*xvfb, args)) << args.front(); }
    void keys(const std::string& key, int times) {
        if (times <= 0) return;
        std::vector<std::string> args = {"key", "--delay", "150"};
        for (int i = 0; i < times; ++i) args.push_back(key);
        ASSERT_NO_FATAL_FAILURE(xdotool(args));
    }
    Window start_client(std::optional<Process>& client, const fs::path& exe) {
        client.emplace(std::vector<std::string>{exe.string()}, std::vector<std::string>{xvfb->env()});
        EXPECT_TRUE(client->started());
        Window win = 0;
        for (int i = 0; i < 300 && !win; ++i) {
            std::this_thread::sleep_for(50ms);
            const std::string id = xdotool_output({"search", "--name", "Orvel"});
            if (!id.empty()) win = std::stoul(id);
        }
        EXPECT_NE(win, 0u) << "no window named Orvel";
        return win;
    }
};

TEST_F(OrderRestartWindow, AnOrderAwaitingConfirmationSurvivesAKillAndIsConfirmedAfterTheRestart) {
#ifndef ORVEL_DEMO_SERVICE_EXE
    GTEST_SKIP() << "built without the demo service";
#else
    const int port = testing::free_loopback_port();
    ASSERT_NE(port, 0);
    Process service({ORVEL_DEMO_SERVICE_EXE, "--port", std::to_string(port), "--state", (dir / "state.json").string(),
                     "--auto-confirm", "0"},
                    {}, dir / "service.err");
    const std::string direct = "http://127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(wait_until([&] {
        return std::holds_alternative<Msg::Registered>(register_task(ApiClient(direct), EMAIL, PASSWORD).kind);
    }, 10s));
    CountingFront front(port);

    const fs::path client_dir = dir / "client";
    fs::create_directories(client_dir);
    const fs::path exe = copy_client(client_dir, front.url());
    const fs::path orders = client_dir / std::string(ORDERS_FILE_NAME);
    ASSERT_TRUE(std::holds_alternative<Msg::LoggedIn>(
        sign_in_task(ApiClient(direct), EMAIL, PASSWORD, client_dir / std::string(ACCOUNT_FILE_NAME)).kind));
    const auto [to_card, to_buy] = tabs_to_buy(direct, client_dir / std::string(ACCOUNT_FILE_NAME));
    ASSERT_LT(to_card, 20);
    ASSERT_LT(to_buy, 20);

    xvfb.emplace();
    ASSERT_TRUE(xvfb->dpy) << "Xvfb did not start";

    // First run: the order by keys alone, reported as paid; then the process is killed.
    std::optional<Process> client;
    Window win = start_client(client, exe);
    ASSERT_NE(win, 0u);
    std::this_thread::sleep_for(2500ms);  // the catalogue is in
    ASSERT_NO_FATAL_FAILURE(xdotool({"search", "--name", "Orvel", "windowfocus", "--sync"}));
    ASSERT_NO_FATAL_FAILURE(keys("Tab", to_card));
    ASSERT_NO_FATAL_FAILURE(keys("Return", 1));
    std::this_thread::sleep_for(500ms);
    ASSERT_NO_FATAL_FAILURE(keys("Tab", to_buy));
    ASSERT_NO_FATAL_FAILURE(keys("Return", 1));
    ASSERT_TRUE(wait_until([&] { return stored_order(orders).has_value(); }, 10s)) << "no order recorded";
    const std::string id = stored_order(orders)->order_id;
    ASSERT_FALSE(id.empty());
    std::this_thread::sleep_for(500ms);
    ASSERT_NO_FATAL_FAILURE(keys("Return", 1));  // "我已支付" has the focus
    ASSERT_TRUE(wait_until([&] { return stored_order(orders)->status == "await_confirm"; }, 10s));
    ASSERT_EQ(client->kill_at_once(), std::optional<int>(128 + SIGKILL));

    // Second run: the notice, and the checks going on by themselves within about 3 s.
    const std::size_t checks_before = front.checks().size();
    const auto started = std::chrono::steady_clock::now();
    win = start_client(client, exe);
    ASSERT_NE(win, 0u);
    ASSERT_TRUE(wait_until([&] { return front.checks().size() > checks_before; }, 6s)) << "no status check";
    const auto first_check = front.checks()[checks_before] - started;
    EXPECT_LT(first_check, 5s);  // 3 s after the order came back, plus the start of the process
    save_shot(grab(xvfb->dpy.get(), win), "orders-1-notice.png");

    // The operator confirms: the next check brings "paid", and checks stop.
    httplib::Client admin("127.0.0.1", port);
    const auto decided = admin.Post("/admin/orders/" + id + "/confirm");
    ASSERT_TRUE(decided);
    ASSERT_EQ(decided->status, 200);
    ASSERT_TRUE(wait_until([&] { return stored_order(orders)->status == "paid"; }, 8s));
    std::this_thread::sleep_for(1500ms);
    const std::size_t after_paid = front.checks().size();
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(front.checks().size(), after_paid) << "checks went on after the payment was confirmed";
    EXPECT_FALSE(stored_order(orders)->qr);
    save_shot(grab(xvfb->dpy.get(), win), "orders-2-paid.png");

    // The list, opened with the pointer where the headless run draws "账号": a picture to look at.
    {
        TempDir look;
        save_server(look / std::string(SETTINGS_FILE_NAME), "http://127.0.0.1:1");
        fs::copy_file(client_dir / std::string(ACCOUNT_FILE_NAME), look / std::string(ACCOUNT_FILE_NAME));
        HeadlessUi h(look.path(), ImVec2(960, 880));
        h.frames(3);
        const auto button = h.find("账号");
        ASSERT_TRUE(button);
        const ImVec2 at = button->rect.GetCenter();
        ASSERT_NO_FATAL_FAILURE(xdotool({"mousemove", "--window", std::to_string(win), std::to_string(int(at.x)),
                                         std::to_string(int(at.y)), "click", "1"}));
        std::this_thread::sleep_for(1500ms);
        save_shot(grab(xvfb->dpy.get(), win), "orders-3-list.png");
    }
    client.reset();

    // What that list holds: the same files, headless.
    TempDir after;
    // Orders are listed for the service they were made with.
    save_server(after / std::string(SETTINGS_FILE_NAME), front.url());
    fs::copy_file(client_dir / std::string(ACCOUNT_FILE_NAME), after / std::string(ACCOUNT_FILE_NAME));
    fs::copy_file(orders, after / std::string(ORDERS_FILE_NAME));
    HeadlessUi h(after.path(), ImVec2(960, 880));
    h.frames(3);
    ASSERT_TRUE(h.click("账号"));
    h.frames(2);
    EXPECT_TRUE(h.shows("已完成"));
    EXPECT_TRUE(h.shows("订单号 " + id));
#endif
}

}  // namespace
}  // namespace orvel
