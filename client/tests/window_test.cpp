// The real executable in a real X server (Xvfb): it opens its window, draws, and exits cleanly
// when the window is closed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/local_files.hpp"
#include "headless_ui.hpp"
#include "image/image.hpp"
#include "temp_dir.hpp"
#include "test_shop.hpp"

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace orvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A child process, ended if the test ends before it does: asked first (SIGTERM: Xvfb then removes its
// lock file and socket), killed if it has not ended after 5 seconds.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> env_storage(extra_env);
        for (char** e = environ; *e; ++e) env_storage.emplace_back(*e);
        std::vector<char*> env;
        for (auto& e : env_storage) env.push_back(e.data());
        env.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), env.data()) != 0) pid_ = -1;
    }
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!wait(5s)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // Exit status once the process has ended within `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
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

std::optional<Window> find_window(Display* dpy, const char* wm_class) {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i) {
        XClassHint hint{};
        if (XGetClassHint(dpy, children[i], &hint)) {
            if (hint.res_class && std::string(hint.res_class) == wm_class) found = children[i];
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
    }
    if (children) XFree(children);
    return found;
}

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

RgbaImage grab(Display* dpy, Window w, int width, int height) {
    RgbaImage img{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4))};
    XImage* x = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!x) return img;
    for (int y = 0; y < height; ++y)
        for (int px = 0; px < width; ++px) {
            const unsigned long p = XGetPixel(x, px, y);
            auto* o = &img.pixels[static_cast<std::size_t>((y * width + px) * 4)];
            o[0] = (p >> 16) & 0xFF;
            o[1] = (p >> 8) & 0xFF;
            o[2] = p & 0xFF;
            o[3] = 255;
        }
    XDestroyImage(x);
    return img;
}

std::array<int, 3> pixel(const RgbaImage& img, int x, int y) {
    const auto* p = &img.pixels[static_cast<std::size_t>((y * img.width + x) * 4)];
    return {p[0], p[1], p[2]};
}

bool near(std::array<int, 3> c, unsigned hex, int tolerance = 6) {
    return std::abs(c[0] - static_cast<int>((hex >> 16) & 0xFF)) <= tolerance &&
           std::abs(c[1] - static_cast<int>((hex >> 8) & 0xFF)) <= tolerance &&
           std::abs(c[2] - static_cast<int>(hex & 0xFF)) <= tolerance;
}

// Counts pixels in a rectangle that are close to a colour.
int count_near(const RgbaImage& img, int x0, int y0, int x1, int y1, unsigned hex, int tolerance) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += near(pixel(img, x, y), hex, tolerance);
    return n;
}

void close_window(Display* dpy, Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
}

// What `xrdb -override` does: one entry in the X resource database of the display, which GLFW reads
// when it starts (Xft.dpi 192 is a content scale of 2).
void set_x_resource(Display* dpy, const std::string& line) {
    const Atom resource_manager = XInternAtom(dpy, "RESOURCE_MANAGER", False);
    const std::string text = line + "\n";
    XChangeProperty(dpy, DefaultRootWindow(dpy), resource_manager, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XSync(dpy, False);
}

// Xvfb on a display of our own (tests never touch a desktop session) and the client started in a
// folder whose settings point at `server`, on a display of `dpi` dots per inch.
struct RealWindow : ::testing::Test {
    std::optional<Child> xvfb;
    std::unique_ptr<Display, DisplayDeleter> dpy;
    std::string display;
    testing::TempDir dir;
    std::optional<Child> client;
    std::optional<Window> win;

    void start(const std::string& server, int dpi = 96) {
        int display_number = 90;
        while (fs::exists("/tmp/.X11-unix/X" + std::to_string(display_number))) ++display_number;
        display = ":" + std::to_string(display_number);
        const std::string screen = dpi > 96 ? "2000x1850x24" : "1100x950x24";
        xvfb.emplace(std::vector<std::string>{"/usr/bin/Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp"},
                     std::vector<std::string>{});
        ASSERT_TRUE(xvfb->started());
        for (int i = 0; i < 200 && !dpy; ++i) {
            std::this_thread::sleep_for(50ms);
            dpy.reset(XOpenDisplay(display.c_str()));
        }
        ASSERT_TRUE(dpy) << "Xvfb did not start";
        if (dpi != 96) set_x_resource(dpy.get(), "Xft.dpi:\t" + std::to_string(dpi));

        // The executable reads its settings beside itself, so it runs as a copy in a folder of ours.
        const fs::path exe = dir / "orvel-client";
        fs::copy_file(ORVEL_CLIENT_EXE, exe);
        save_server(dir / std::string(SETTINGS_FILE_NAME), server);
        client.emplace(std::vector<std::string>{exe.string()}, std::vector<std::string>{"DISPLAY=" + display});
        ASSERT_TRUE(client->started());
        for (int i = 0; i < 300 && !win; ++i) {
            std::this_thread::sleep_for(50ms);
            win = find_window(dpy.get(), "orvel-client");
        }
        ASSERT_TRUE(win) << "no window with class orvel-client";
        // Pictures can only be taken of a mapped window; a failed grab must not end the test
        // program (Xlib's default error handler exits).
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XWindowAttributes attrs{};
        for (int i = 0; i < 200 && attrs.map_state != IsViewable; ++i) {
            std::this_thread::sleep_for(50ms);
            XGetWindowAttributes(dpy.get(), *win, &attrs);
        }
        ASSERT_EQ(attrs.map_state, IsViewable) << "the window was never shown";
    }

    // Clicks a point of the window (window coordinates) the way a user does: the pointer moves
    // there, rests, and the button goes down and up.
    void click(ImVec2 at) {
        Child xdotool({"/usr/bin/xdotool", "mousemove", "--window", std::to_string(*win), std::to_string(static_cast<int>(at.x)),
                       std::to_string(static_cast<int>(at.y)), "sleep", "0.3", "click", "1"},
                      {"DISPLAY=" + display});
        ASSERT_TRUE(xdotool.started());
        ASSERT_EQ(xdotool.wait(10s), std::optional<int>(0));
    }

    RgbaImage shot() {
        XWindowAttributes attrs{};
        XGetWindowAttributes(dpy.get(), *win, &attrs);
        return grab(dpy.get(), *win, attrs.width, attrs.height);
    }

    // Polls the window's picture until `ready` holds; false after `timeout`.
    template <typename Ready>
    bool wait_for_picture(Ready ready, std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (ready(shot())) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    static void save_shot(const RgbaImage& image, const std::string& name) {
        fs::create_directories(ORVEL_SCREENSHOT_DIR);
        const auto png = encode_png(image);
        std::ofstream(fs::path(ORVEL_SCREENSHOT_DIR) / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }

    void open_and_check(int dpi, const std::string& screenshot);

    void TearDown() override {
        client.reset();
        dpy.reset();
        xvfb.reset();
    }
};

// Starts the client against a closed port (the catalogue load fails at once), waits for the error
// line, checks the window's size, limits and landmarks at content scale `k`, saves a screenshot
// and closes the window.
void RealWindow::open_and_check(int dpi, const std::string& screenshot) {
    const int k = dpi / 96;
    ASSERT_NO_FATAL_FAILURE(start("http://127.0.0.1:1", dpi));
    EXPECT_EQ(utf8_title(dpy.get(), *win), "Orvel账号");
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy.get(), *win, &attrs);
    EXPECT_EQ(attrs.width, 960 * k);
    EXPECT_EQ(attrs.height, 880 * k);

    RgbaImage shot;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(100ms);
        shot = grab(dpy.get(), *win, attrs.width, attrs.height);
        if (count_near(shot, 18 * k, 60 * k, 940 * k, 110 * k, 0xE97070, 30) > 50 * k * k) break;
    }
    save_shot(shot, screenshot);

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(dpy.get(), *win, &hints, &supplied));
    EXPECT_EQ(hints.min_width, 700 * k);
    EXPECT_EQ(hints.min_height, 620 * k);

    // The same landmarks at the same places, every distance and area scaled.
    const int area = k * k;
    EXPECT_TRUE(near(pixel(shot, 480 * k, 4 * k), 0x14161B)) << "top bar fill";
    EXPECT_TRUE(near(pixel(shot, 480 * k, 600 * k), 0x14161B)) << "central fill";
    EXPECT_GT(count_near(shot, 44 * k, 10 * k, 140 * k, 46 * k, 0xEAEDF1, 40), 20 * area) << "title text";
    EXPECT_GT(count_near(shot, 14 * k, 14 * k, 40 * k, 42 * k, 0x2ECE96, 60), 10 * area) << "logo";
    EXPECT_GT(count_near(shot, 700 * k, 8 * k, 900 * k, 48 * k, 0x2ECE96, 10), 500 * area) << "sign-in chip";
    EXPECT_GT(count_near(shot, 18 * k, 60 * k, 940 * k, 110 * k, 0xE97070, 30), 50 * area) << "error line";

    close_window(dpy.get(), *win);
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
    close_window(dpy.get(), *win);
    const auto status = client->wait(5s);
    ASSERT_TRUE(status) << "the client waited for its request instead of ending";
    EXPECT_EQ(*status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 5s);
    close(listener);
}

// A payment code: a 64 x 64 chequerboard, black and white squares of 8.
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
    places.buy = h.find("  购买  ")->rect.GetCenter();
    EXPECT_TRUE(h.click("  购买  "));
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
        return [p](const RgbaImage& img) { return near(pixel(img, static_cast<int>(p.x), static_cast<int>(p.y)), 0x2ECE96, 40); };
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

    close_window(dpy.get(), *win);
    EXPECT_EQ(client->wait(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace orvel
