// The real executable in a real X server (Xvfb), driven by key events alone (xdotool): signing in,
// opening a product and buying it up to the payment code, with the focus ring where the keys put it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace orvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* EMAIL = "buyer@example.com";
constexpr const char* PASSWORD = "secret-1";

// A child process, asked to end (SIGTERM) and waited for when it goes out of scope: Xvfb removes
// its lock file only when it ends that way.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::string& display) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> env_storage;
        if (!display.empty()) env_storage.push_back("DISPLAY=" + display);
        for (char** e = environ; *e; ++e)
            if (display.empty() || std::string_view(*e).substr(0, 8) != "DISPLAY=") env_storage.emplace_back(*e);
        std::vector<char*> env;
        for (auto& e : env_storage) env.push_back(e.data());
        env.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), env.data()) != 0) pid_ = -1;
    }
    ~Process() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!wait(5s)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    // The exit status once the process has ended within `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
};

struct DisplayDeleter {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// A 64 x 64 payment code: a chequerboard of black and white squares of 8.
std::string chequer_qr() {
    RgbaImage image{64, 64, {}};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint8_t v = ((x / 8 + y / 8) % 2) ? 0 : 255;
            image.pixels.insert(image.pixels.end(), {v, v, v, 255});
        }
    return "data:image/png;base64," + encode_base64(encode_png(image));
}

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
        {{"Return", "Tab", "Tab", "Tab", "Tab"}, "", "购买 月付", nullptr},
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
        rects.push_back(rect);
    }
    return rects;
}

struct KeyboardWindow : ::testing::Test {
    std::optional<Process> xvfb;
    std::unique_ptr<Display, DisplayDeleter> dpy;
    std::string display;
    testing::TempDir dir;
    std::optional<Process> client;
    Window win = 0;

    void TearDown() override {
        client.reset();
        dpy.reset();
        xvfb.reset();
    }

    void start(const std::string& server) {
        int n = 120;
        while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) ++n;
        display = ":" + std::to_string(n);
        xvfb.emplace(std::vector<std::string>{"/usr/bin/Xvfb", display, "-screen", "0", "1100x950x24", "-nolisten", "tcp"}, "");
        ASSERT_TRUE(xvfb->started());
        for (int i = 0; i < 200 && !dpy; ++i) {
            std::this_thread::sleep_for(50ms);
            dpy.reset(XOpenDisplay(display.c_str()));
        }
        ASSERT_TRUE(dpy) << "Xvfb did not start";
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

        const fs::path exe = dir / "orvel-client";
        fs::copy_file(ORVEL_CLIENT_EXE, exe);
        save_server(dir / std::string(SETTINGS_FILE_NAME), server);
        client.emplace(std::vector<std::string>{exe.string()}, display);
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
        const fs::path out = dir / "xdotool.out";
        std::string command = "DISPLAY=" + display + " /usr/bin/xdotool";
        for (const auto& a : args) command += " '" + a + "'";
        command += " > '" + out.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) return {};
        std::ifstream in(out);
        std::string first;
        std::getline(in, first);
        return first;
    }

    void xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        Process p(argv, display);
        ASSERT_TRUE(p.started());
        ASSERT_EQ(p.wait(20s), std::optional<int>(0));
    }

    RgbaImage shot() {
        XWindowAttributes attrs{};
        XGetWindowAttributes(dpy.get(), win, &attrs);
        RgbaImage img{attrs.width, attrs.height, std::vector<std::uint8_t>(static_cast<std::size_t>(attrs.width * attrs.height * 4))};
        XImage* x = XGetImage(dpy.get(), win, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height), AllPlanes,
                              ZPixmap);
        if (!x) return img;
        for (int y = 0; y < attrs.height; ++y)
            for (int px = 0; px < attrs.width; ++px) {
                const unsigned long p = XGetPixel(x, px, y);
                auto* o = &img.pixels[static_cast<std::size_t>((y * attrs.width + px) * 4)];
                o[0] = (p >> 16) & 0xFF;
                o[1] = (p >> 8) & 0xFF;
                o[2] = p & 0xFF;
                o[3] = 255;
            }
        XDestroyImage(x);
        return img;
    }

    static void save(const RgbaImage& image, const std::string& name) {
        fs::create_directories(ORVEL_SCREENSHOT_DIR);
        const auto png = encode_png(image);
        std::ofstream(fs::path(ORVEL_SCREENSHOT_DIR) / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }

    template <typename Ready>
    std::optional<RgbaImage> wait_for_picture(Ready ready, std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            RgbaImage img = shot();
            if (ready(img)) return img;
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }
};

bool near(const RgbaImage& img, int x, int y, unsigned hex, int tolerance) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return false;
    const auto* p = &img.pixels[static_cast<std::size_t>((y * img.width + x) * 4)];
    return std::abs(p[0] - static_cast<int>((hex >> 16) & 0xFF)) <= tolerance &&
           std::abs(p[1] - static_cast<int>((hex >> 8) & 0xFF)) <= tolerance &&
           std::abs(p[2] - static_cast<int>(hex & 0xFF)) <= tolerance;
}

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
        if (!picture) save(shot(), "keys-failed.png");
        ASSERT_TRUE(picture) << "no focus ring around " << step.focused;
        if (step.shot) save(*picture, step.shot);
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

}  // namespace
}  // namespace orvel
