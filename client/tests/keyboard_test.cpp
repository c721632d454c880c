// The real executable in a real X server (Xvfb), driven by key events alone (xdotool): signing in,
// opening a product and buying it up to the payment code, with the focus ring where the keys put it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/local_files.hpp"
#include "headless_ui.hpp"
#include "image/image.hpp"
#include "net/tasks.hpp"
#include "temp_dir.hpp"
#include "test_shop.hpp"

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include "x_harness.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using namespace testing;
namespace fs = std::filesystem;

constexpr const char* EMAIL = "buyer@example.com";
constexpr const char* PASSWORD = "secret-1";

void stock(testing::TestShop& shop) {
    shop.set_catalog({{"products",
                       {{{"app", "notes"}, {"name", "云笔记"}, {"plans", {{{"id", "m"}, {"name", "月付"}, {"price", 19.9}}}}}}}});
    shop.set_order_reply({{"order", {{"amount", 19.9}, {"planName", "月付"}}}, {"qr", {{"qr", chequer_qr()}}}});
    EXPECT_TRUE(std::holds_alternative<Msg::Registered>(register_task(ApiClient(shop.url()), EMAIL, PASSWORD).kind));
}

// One step of the purchase: keys (xdotool key names) or text to type, and the control that then
// has the focus, whose ring is photographed when `shot` is set.
struct Step {
    std::vector<std::string> keys;
    std::string text;
    const char* focused = nullptr;
    const char* shot = nullptr;
};

const std::vector<Step>& purchase() {
    static const std::vector<Step> steps = {
        {{"Tab"}, "", "登录 / 注册", nullptr},
        {{"Return"}, "", "登录", "keys-1-tab.png"},
        {{"Tab"}, "", "邮箱", nullptr},
        {{}, EMAIL, "邮箱", "keys-2-text-field.png"},
        {{"Tab"}, PASSWORD, "密码", nullptr},
        {{"Tab"}, "", "登 录", "keys-3-pill-button.png"},
        {{"Return"}, "", "账号", nullptr},
        {{"Tab", "Tab"}, "", "云笔记", "keys-4-card.png"},
        {{"Return"}, "", "云笔记 产品页", nullptr},
        {{"Tab"}, "", "购买 月付", nullptr},
        {{"Return"}, "", "我已支付", "keys-5-payment-code.png"},
    };
    return steps;
}

// Where each step's focused control is drawn: the same App and keys, headless at the window's
// size and with the same fonts, against a shop of its own.
std::vector<ImRect> places() {
    testing::TestShop shop;
    stock(shop);
    testing::TempDir dir;
    save_server(dir / std::string(SETTINGS_FILE_NAME), shop.url());
    testing::HeadlessUi h(dir.path(), ImVec2(960, 880));
    EXPECT_TRUE(h.settle());
    const std::map<std::string, ImGuiKeyChord> keys = {{"Tab", ImGuiKey_Tab}, {"Return", ImGuiKey_Enter}};
    std::vector<ImRect> rects;
    for (const Step& step : purchase()) {
        for (const auto& key : step.keys) h.press(keys.at(key));
        if (!step.text.empty()) h.type(step.text);
        EXPECT_TRUE(h.settle());
        h.frames(2);
        EXPECT_EQ(h.focused_name(), step.focused);
        const auto item = h.focused();
        ImRect rect = item ? item->rect : ImRect();
        if (item && item->raw_label.starts_with("##")) rect.Expand(ImVec2(10, 7));  // a text field's frame
        if (h.focused_name().ends_with(" 产品页")) rect.Expand(ImVec2(10, 4));       // a page title's margin
        rects.push_back(rect);
    }
    return rects;
}

struct KeyboardWindow : ::testing::Test {
    std::optional<VirtualDisplay> xvfb;
    testing::TempDir dir;
    std::optional<Process> client;
    Window win = 0;

    void TearDown() override {
        client.reset();
        xvfb.reset();
    }

    void start(const std::string& server) {
        xvfb.emplace();
        ASSERT_TRUE(xvfb->dpy) << "Xvfb did not start";

        client.emplace(std::vector<std::string>{copy_client(dir.path(), server).string()}, std::vector<std::string>{xvfb->env()});
        ASSERT_TRUE(client->started());
        // The window is found by its title, as a user's tool would.
        for (int i = 0; i < 300 && !win; ++i) {
            std::this_thread::sleep_for(50ms);
            const std::string id = xdotool_output({"search", "--name", "Orvel"});
            if (!id.empty()) win = std::stoul(id);
        }
        ASSERT_NE(win, 0u) << "no window named Orvel";
    }

    std::string xdotool_output(const std::vector<std::string>& args) {
        return testing::xdotool_output(*xvfb, dir / "xdotool.out", args);
    }
    void xdotool(const std::vector<std::string>& args) { ASSERT_TRUE(testing::xdotool(*xvfb, args)) << args.front(); }

    RgbaImage shot() { return grab(xvfb->dpy.get(), win); }

    std::optional<RgbaImage> wait_for_picture(const std::function<bool(const RgbaImage&)>& ready) {
        return testing::wait_for_picture(xvfb->dpy.get(), win, ready);
    }
};

// The focus ring's accent beside the middle of the left and right edges of `rect`, in the two
// pixel columns 3 and 4 pixels outside it, where the ring's 2-pixel line lies past its 2-pixel gap.
bool ring_at(const RgbaImage& img, const ImRect& rect) {
    const int cy = static_cast<int>(rect.GetCenter().y);
    int left = 0, right = 0;
    for (int y = cy - 3; y <= cy + 3; ++y)
        for (int d : {3, 4}) {
            left += near(img, static_cast<int>(rect.Min.x) - d, y, 0x2ECE96, 50);
            right += near(img, static_cast<int>(rect.Max.x) - 1 + d, y, 0x2ECE96, 50);
        }
    return left >= 7 && right >= 7;
}

TEST_F(KeyboardWindow, PurchaseByKeysAloneReachesThePaymentCodeWithTheRingOnEachControl) {
    const std::vector<ImRect> rects = places();
    ASSERT_EQ(rects.size(), purchase().size());
    testing::TestShop shop;
    stock(shop);
    ASSERT_NO_FATAL_FAILURE(start(shop.url()));
    ASSERT_TRUE(wait_for_picture([&](const RgbaImage&) { return shop.count("/api/site") == 1; }));
    std::this_thread::sleep_for(500ms);
    // The window opened with the keyboard: the first Tab lands on the first control with no click,
    // even with the pointer outside the window (where X would otherwise send the keys).
    ASSERT_NO_FATAL_FAILURE(xdotool({"mousemove", "1080", "930"}));

    std::optional<ImRect> previous;
    for (std::size_t i = 0; i < purchase().size(); ++i) {
        const Step& step = purchase()[i];
        SCOPED_TRACE(step.focused);
        // From here on the keys must not depend on that: the window is given the focus as a window
        // manager would.
        if (i == 1) {
            ASSERT_NO_FATAL_FAILURE(xdotool({"search", "--name", "Orvel", "windowfocus", "--sync"}));
        }
        if (!step.keys.empty()) {
            std::vector<std::string> args = {"key", "--delay", "150"};
            args.insert(args.end(), step.keys.begin(), step.keys.end());
            ASSERT_NO_FATAL_FAILURE(xdotool(args));
        }
        if (!step.text.empty()) {
            ASSERT_NO_FATAL_FAILURE(xdotool({"type", "--delay", "60", step.text}));
            std::this_thread::sleep_for(700ms);  // the window draws the last characters
        }
        const ImRect rect = rects[i];
        // The ring shows around the focused control and has left the one before (when it moved).
        const auto picture = wait_for_picture([&](const RgbaImage& img) {
            const bool moved = previous && (previous->Min.x != rect.Min.x || previous->Min.y != rect.Min.y);
            return ring_at(img, rect) && (!moved || !ring_at(img, *previous));
        });
        if (!picture) save_shot(shot(), "keys-failed.png");
        ASSERT_TRUE(picture) << "no focus ring around " << step.focused;
        if (step.shot) save_shot(*picture, step.shot);
        previous = rect;
    }
    EXPECT_EQ(shop.count("/api/login"), 1u);
    EXPECT_EQ(shop.count("/api/order"), 1u);
    // The payment code is on screen: black and white squares beside the focused "我已支付".
    const RgbaImage last = shot();
    int black = 0, white = 0;
    for (int y = 0; y < last.height; y += 2)
        for (int x = 0; x < static_cast<int>(rects.back().Min.x); x += 2) {
            black += near(last, x, y, 0x000000, 20);
            white += near(last, x, y, 0xFFFFFF, 20);
        }
    EXPECT_GT(black, 500);
    EXPECT_GT(white, 500);
}

// Shift+Tab as remote-desktop clients and automation tools send it: the whole chord at once, Shift
// released before Tab. Each burst moves the focus back from 服务器设置 to 登录 / 注册, however the
// window system hands the events to the frames (a frame drawn after Shift alone is what went wrong).
TEST_F(KeyboardWindow, ShiftTabSentInOneBurstMovesTheFocusBack) {
    testing::TestShop shop;
    stock(shop);
    // Where the two controls are drawn, from the same App headless at the window's size.
    ImRect sign_in, settings;
    {
        testing::TempDir headless_dir;
        save_server(headless_dir / std::string(SETTINGS_FILE_NAME), shop.url());
        testing::HeadlessUi h(headless_dir.path(), ImVec2(960, 880));
        ASSERT_TRUE(h.settle());
        h.press(ImGuiKey_Tab);
        ASSERT_EQ(h.focused_name(), "登录 / 注册");
        sign_in = h.focused()->rect;
        h.press(ImGuiKey_Tab);
        ASSERT_EQ(h.focused_name(), "服务器设置");
        settings = h.focused()->rect;
    }
    const std::size_t headless_loads = shop.count("/api/site");
    ASSERT_NO_FATAL_FAILURE(start(shop.url()));
    ASSERT_TRUE(wait_for_picture([&](const RgbaImage&) { return shop.count("/api/site") > headless_loads; }));
    std::this_thread::sleep_for(500ms);
    const auto ring_only_at = [&](const ImRect& on, const ImRect& off) {
        return wait_for_picture([&](const RgbaImage& img) { return ring_at(img, on) && !ring_at(img, off); });
    };
    ASSERT_NO_FATAL_FAILURE(xdotool({"mousemove", "1080", "930"}));
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "--delay", "150", "Tab"}));
    const auto first = ring_only_at(sign_in, settings);
    if (!first) save_shot(shot(), "keys-first-tab-failed.png");
    ASSERT_TRUE(first) << "the first Tab did not reach 登录 / 注册";
    ASSERT_NO_FATAL_FAILURE(xdotool({"search", "--name", "Orvel", "windowfocus", "--sync"}));
    for (int round = 1; round <= 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(xdotool({"key", "--delay", "150", "Tab"}));
        ASSERT_TRUE(ring_only_at(settings, sign_in)) << "Tab did not reach 服务器设置";
        ASSERT_NO_FATAL_FAILURE(xdotool({"key", "--delay", "0", "shift+Tab"}));
        const auto back = ring_only_at(sign_in, settings);
        if (!back) save_shot(shot(), "keys-shift-tab-failed.png");
        ASSERT_TRUE(back) << "Shift+Tab in one burst did not move back to 登录 / 注册";
    }
}

}  // namespace
}  // namespace orvel
