// The real executable in a real X server (Xvfb): it opens its window, draws, and exits cleanly
// when the window is closed.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "files/local_files.hpp"
#include "headless_ui.hpp"
#include "image/image.hpp"
#include "temp_dir.hpp"
#include "test_shop.hpp"

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include "x_harness.hpp"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using namespace testing;

std::string utf8_title(Display* dpy, Window w) {
    Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(dpy, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// Xvfb on a display of our own (tests never touch a desktop session) and the client started in a
// folder whose settings point at `server`, on a display of `dpi` dots per inch.
struct RealWindow : ::testing::Test {
    std::optional<VirtualDisplay> xvfb;
    Display* dpy = nullptr;
    testing::TempDir dir;
    std::optional<Process> client;
    std::optional<Window> win;

    void start(const std::string& server, int dpi = 96) {
        xvfb.emplace(dpi > 96 ? "2000x1850x24" : "1100x950x24");
        ASSERT_TRUE(xvfb->dpy) << "Xvfb did not start";
        dpy = xvfb->dpy.get();
        if (dpi != 96) set_x_resource(dpy, "Xft.dpi:\t" + std::to_string(dpi));

        client.emplace(std::vector<std::string>{copy_client(dir.path(), server).string()}, std::vector<std::string>{xvfb->env()});
        ASSERT_TRUE(client->started());
        win = wait_for_window(dpy, "orvel-client", false, *client);
        ASSERT_TRUE(win) << "no window with class orvel-client";
        // Pictures can only be taken of a mapped window.
        XWindowAttributes attrs{};
        for (int i = 0; i < 200 && attrs.map_state != IsViewable; ++i) {
            std::this_thread::sleep_for(50ms);
            XGetWindowAttributes(dpy, *win, &attrs);
        }
        ASSERT_EQ(attrs.map_state, IsViewable) << "the window was never shown";
    }

    // Clicks a point of the window (window coordinates) the way a user does: the pointer moves
    // there, rests, and the button goes down and up.
    void click(ImVec2 at) {
        ASSERT_EQ(run({"/usr/bin/xdotool", "mousemove", "--window", std::to_string(*win), std::to_string(static_cast<int>(at.x)),
                       std::to_string(static_cast<int>(at.y)), "sleep", "0.3", "click", "1"},
                      {xvfb->env()}, 10s),
                  std::optional<int>(0));
    }

    RgbaImage shot() { return grab(dpy, *win); }

    std::optional<RgbaImage> wait_for_picture(const std::function<bool(const RgbaImage&)>& ready) {
        return testing::wait_for_picture(dpy, *win, ready);
    }

    void open_and_check(int dpi, const std::string& screenshot);

    void TearDown() override {
        client.reset();
        xvfb.reset();
    }
};

// Starts the client against a closed port (the catalogue load fails at once), waits for the error
// line, checks the window's size, limits and landmarks at content scale `k`, saves a screenshot
// and closes the window.
void RealWindow::open_and_check(int dpi, const std::string& screenshot) {
    const int k = dpi / 96;
    ASSERT_NO_FATAL_FAILURE(start("http://127.0.0.1:1", dpi));
    EXPECT_EQ(utf8_title(dpy, *win), "Orvel账号");
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy, *win, &attrs);
    EXPECT_EQ(attrs.width, 960 * k);
    EXPECT_EQ(attrs.height, 880 * k);

    RgbaImage shot;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(100ms);
        shot = grab(dpy, *win);
        if (count_near(shot, 18 * k, 60 * k, 940 * k, 110 * k, 0xE97070, 30) > 50 * k * k) break;
    }
    save_shot(shot, screenshot);

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(dpy, *win, &hints, &supplied));
    EXPECT_EQ(hints.min_width, 700 * k);
    EXPECT_EQ(hints.min_height, 620 * k);

    // The same landmarks at the same places, every distance and area scaled.
    const int area = k * k;
    EXPECT_TRUE(near(shot, 480 * k, 4 * k, 0x14161B)) << "top bar fill";
    EXPECT_TRUE(near(shot, 480 * k, 600 * k, 0x14161B)) << "central fill";
    EXPECT_GT(count_near(shot, 44 * k, 10 * k, 140 * k, 46 * k, 0xEAEDF1, 40), 20 * area) << "title text";
    EXPECT_GT(count_near(shot, 14 * k, 14 * k, 40 * k, 42 * k, 0x2ECE96, 60), 10 * area) << "logo";
    EXPECT_GT(count_near(shot, 700 * k, 8 * k, 900 * k, 48 * k, 0x2ECE96, 10), 500 * area) << "sign-in chip";
    EXPECT_GT(count_near(shot, 18 * k, 60 * k, 940 * k, 110 * k, 0xE97070, 30), 50 * area) << "error line";

    close_window(dpy, *win);
    const auto status = client->wait(10s);
    ASSERT_TRUE(status) << "the client did not exit after its window was closed";
    EXPECT_EQ(*status, 0);
}

TEST_F(RealWindow, OpensDrawsAndClosesCleanly) { open_and_check(96, "window.png"); }

// Xft.dpi 192: GLFW reports a content scale of 2, and the window, its limits and everything in it
// are twice as large.
TEST_F(RealWindow, FollowsTheDisplaysContentScale) { open_and_check(192, "window-192dpi.png"); }

TEST_F(RealWindow, ClosesAtOnceWhileARequestIsInFlight) {
    // A listener that never answers: the catalogue request hangs until its 12-second deadline.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ASSERT_NO_FATAL_FAILURE(start("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port))));
    std::this_thread::sleep_for(1s);  // the request is under way

    const auto closed_at = std::chrono::steady_clock::now();
    close_window(dpy, *win);
    const auto status = client->wait(5s);
    ASSERT_TRUE(status) << "the client waited for its request instead of ending";
    EXPECT_EQ(*status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 5s);
    close(listener);
}

void stock(testing::TestShop& shop) {
    shop.set_catalog({{"products",
                       {{{"app", "notes"}, {"name", "云笔记"}, {"plans", {{{"id", "m"}, {"name", "月付"}, {"price", 19.9}}}}}}}});
    shop.set_order_reply({{"order", {{"amount", 19.9}, {"planName", "月付"}}}, {"qr", {{"qr", chequer_qr()}}}});
}

constexpr const char* kAccount = R"({"email":"buyer@example.com","token":"tok-buyer","ts":1})";

// Where the buttons of the purchase are: the same App laid out headless at the window's size, with
// the same fonts, against a shop of its own.
struct PurchasePlaces {
    ImVec2 card, buy, cancel, qr;
};

PurchasePlaces purchase_places() {
    testing::TestShop shop;
    stock(shop);
    testing::TempDir dir;
    save_server(dir / std::string(SETTINGS_FILE_NAME), shop.url());
    testing::TempDir::write(dir / std::string(ACCOUNT_FILE_NAME), kAccount);
    testing::HeadlessUi h(dir.path(), ImVec2(960, 880));
    PurchasePlaces places;
    EXPECT_TRUE(h.settle());
    places.card = h.find("云笔记")->rect.GetCenter();
    EXPECT_TRUE(h.click("云笔记"));
    places.buy = h.find("购买")->rect.GetCenter();
    EXPECT_TRUE(h.click("购买"));
    EXPECT_TRUE(h.settle());
    places.cancel = h.find("取消订单")->rect.GetCenter();
    places.qr = h.find("payqr")->rect.Min;
    return places;
}

TEST_F(RealWindow, CancellingWhileThePaymentCodeIsShownKeepsRunningAndSendsNothing) {
    const PurchasePlaces places = purchase_places();
    testing::TestShop shop;
    stock(shop);
    testing::TempDir::write(dir / std::string(ACCOUNT_FILE_NAME), kAccount);
    ASSERT_NO_FATAL_FAILURE(start(shop.url()));

    const auto accent_at = [](ImVec2 p) {
        return [p](const RgbaImage& img) { return near(img, static_cast<int>(p.x), static_cast<int>(p.y), 0x2ECE96, 40); };
    };
    // The chequerboard's first squares, inside the picture's frame.
    const auto qr_shown = [&](const RgbaImage& img) {
        return count_near(img, static_cast<int>(places.qr.x) + 4, static_cast<int>(places.qr.y) + 4,
                          static_cast<int>(places.qr.x) + 40, static_cast<int>(places.qr.y) + 40, 0x000000, 30) > 100 &&
               count_near(img, static_cast<int>(places.qr.x) + 4, static_cast<int>(places.qr.y) + 4,
                          static_cast<int>(places.qr.x) + 40, static_cast<int>(places.qr.y) + 40, 0xFFFFFF, 30) > 100;
    };
    ASSERT_TRUE(wait_for_picture([&](const RgbaImage&) { return shop.count("/api/site") == 1; }));
    std::this_thread::sleep_for(500ms);
    ASSERT_NO_FATAL_FAILURE(click(places.card));
    ASSERT_TRUE(wait_for_picture(accent_at(places.buy))) << "no product page";
    ASSERT_NO_FATAL_FAILURE(click(places.buy));
    ASSERT_TRUE(wait_for_picture(qr_shown)) << "no payment code";
    save_shot(shot(), "cancel-1-payment-code.png");
    ASSERT_EQ(shop.count("/api/order"), 1u);

    ASSERT_NO_FATAL_FAILURE(click(places.cancel));
    const std::size_t requests_at_cancel = shop.requests().size();
    // Longer than the 3-second status check interval.
    ASSERT_FALSE(client->wait(4s)) << "the client ended when the order was cancelled";
    const RgbaImage after = shot();
    save_shot(after, "cancel-2-after.png");
    EXPECT_FALSE(qr_shown(after));
    EXPECT_EQ(shop.requests().size(), requests_at_cancel);
    for (const auto& r : shop.requests()) EXPECT_EQ(r.path.rfind("/api/order/", 0), std::string::npos) << r.path;

    close_window(dpy, *win);
    EXPECT_EQ(client->wait(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace orvel
