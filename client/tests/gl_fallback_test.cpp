// The real executable on displays with less OpenGL than a desktop has: the wall is drawn at every
// level the machine can offer, and without OpenGL the program says so instead of vanishing. Also a
// display that reports a content scale of 0.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/local_files.hpp"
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

// A child process with extra environment and, optionally, its standard error in a file. Ended with
// `stop_signal` (and waited for) if the test ends first.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            const std::string& stderr_file = {}, int stop_signal = SIGKILL)
        : stop_signal_(stop_signal) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> env_storage(extra_env);
        for (char** e = environ; *e; ++e) {
            // The test decides the OpenGL the child sees, whatever the caller's environment says.
            const std::string entry(*e);
            if (entry.rfind("MESA_", 0) == 0) continue;
            env_storage.push_back(entry);
        }
        std::vector<char*> env;
        for (auto& e : env_storage) env.push_back(e.data());
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!stderr_file.empty())
            posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (pid_ > 0) {
            kill(pid_, stop_signal_);
            waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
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
    int stop_signal_;
};

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// Xvfb on a free display number; stopped with SIGTERM so that it removes its lock file.
struct VirtualDisplay {
    std::string name;
    std::optional<Process> server;
    std::unique_ptr<Display, DisplayCloser> dpy;

    explicit VirtualDisplay(bool with_glx = true) {
        int number = 140;
        while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            ++number;
        name = ":" + std::to_string(number);
        std::vector<std::string> argv{"/usr/bin/Xvfb", name, "-screen", "0", "1100x950x24", "-nolisten", "tcp"};
        if (!with_glx) argv.insert(argv.end(), {"-extension", "GLX"});
        server.emplace(argv, std::vector<std::string>{}, std::string{}, SIGTERM);
        for (int i = 0; i < 200 && !dpy; ++i) {
            std::this_thread::sleep_for(50ms);
            dpy.reset(XOpenDisplay(name.c_str()));
        }
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~VirtualDisplay() {
        dpy.reset();
        server.reset();
    }
};

// The client's shown window. Windows made while a richer context was tried and refused exist for a
// moment, unmapped, with the same class.
std::optional<Window> find_client_window(Display* dpy) {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i) {
        XClassHint hint{};
        if (XGetClassHint(dpy, children[i], &hint)) {
            XWindowAttributes attrs{};
            if (hint.res_class && std::string(hint.res_class) == "orvel-client" &&
                XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable)
                found = children[i];
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
    }
    if (children) XFree(children);
    return found;
}

RgbaImage grab(Display* dpy, Window w) {
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy, w, &attrs);
    RgbaImage img{attrs.width, attrs.height, std::vector<std::uint8_t>(static_cast<std::size_t>(attrs.width * attrs.height * 4))};
    XImage* x = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (!x) return {};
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

int count_near(const RgbaImage& img, unsigned hex, int tolerance) {
    int n = 0;
    for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
        n += std::abs(img.pixels[i] - static_cast<int>((hex >> 16) & 0xFF)) <= tolerance &&
             std::abs(img.pixels[i + 1] - static_cast<int>((hex >> 8) & 0xFF)) <= tolerance &&
             std::abs(img.pixels[i + 2] - static_cast<int>(hex & 0xFF)) <= tolerance;
    }
    return n;
}

void save_shot(const RgbaImage& image, const std::string& name) {
    fs::create_directories(ORVEL_SCREENSHOT_DIR);
    const auto png = encode_png(image);
    std::ofstream(fs::path(ORVEL_SCREENSHOT_DIR) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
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

// A cover picture whose sides are not powers of two, in a colour nothing else on the wall has.
constexpr unsigned PICTURE_COLOUR = 0xD81BC4;
std::string odd_sized_picture() {
    RgbaImage image{333, 187, {}};
    for (int i = 0; i < image.width * image.height; ++i) image.pixels.insert(image.pixels.end(), {0xD8, 0x1B, 0xC4, 0xFF});
    const auto png = encode_png(image);
    return std::string(png.begin(), png.end());
}

// The client, a copy in a folder of ours, against `server`.
struct Client {
    testing::TempDir dir;
    std::optional<Process> process;
    fs::path stderr_file;

    Client(const std::string& server, const std::string& display, std::vector<std::string> env) {
        const fs::path exe = dir / "orvel-client";
        fs::copy_file(ORVEL_CLIENT_EXE, exe);
        save_server(dir / std::string(SETTINGS_FILE_NAME), server);
        stderr_file = dir / "stderr.txt";
        env.push_back("DISPLAY=" + display);
        process.emplace(std::vector<std::string>{exe.string()}, env, stderr_file.string());
    }
    std::string error_output() const {
        std::ifstream in(stderr_file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

struct Level {
    const char* name;
    std::vector<std::string> env;
};

// MESA_GL_VERSION_OVERRIDE caps the contexts Mesa makes. At 1.1 without non-power-of-two textures
// the display is what Windows' own software OpenGL offers: such textures are refused there.
TEST(OpenGlLevels, TheWallWithItsPicturesIsDrawnAtEveryLevelDownToOpenGl11) {
    const Level levels[] = {
        {"default", {}},
        {"3.1", {"MESA_GL_VERSION_OVERRIDE=3.1"}},
        {"2.1", {"MESA_GL_VERSION_OVERRIDE=2.1"}},
        {"1.1", {"MESA_GL_VERSION_OVERRIDE=1.1", "MESA_EXTENSION_OVERRIDE=-GL_ARB_texture_non_power_of_two"}},
    };
    testing::TestShop shop;
    nlohmann::json products = nlohmann::json::array();
    for (int i = 0; i < 2; ++i) {
        products.push_back({{"app", "p" + std::to_string(i)}, {"name", "产品" + std::to_string(i)},
                            {"hero", "/img/h" + std::to_string(i) + ".png"}});
        shop.set_image("h" + std::to_string(i) + ".png", odd_sized_picture());
    }
    shop.set_catalog({{"products", products}});

    for (const Level& level : levels) {
        SCOPED_TRACE(std::string("OpenGL ") + level.name);
        VirtualDisplay display;
        ASSERT_TRUE(display.dpy) << "Xvfb did not start";
        Client client(shop.url(), display.name, level.env);
        ASSERT_TRUE(client.process->started());
        std::optional<Window> win;
        for (int i = 0; i < 300 && !win; ++i) {
            std::this_thread::sleep_for(50ms);
            win = find_client_window(display.dpy.get());
            if (!win && client.process->wait(0ms)) break;
        }
        ASSERT_TRUE(win) << "no window; the client said: " << client.error_output();

        // Two cards' worth of the picture, and the page's own fill around them.
        RgbaImage shot;
        int picture_pixels = 0;
        for (int i = 0; i < 150 && picture_pixels < 40000; ++i) {
            std::this_thread::sleep_for(100ms);
            shot = grab(display.dpy.get(), *win);
            picture_pixels = count_near(shot, PICTURE_COLOUR, 40);
        }
        save_shot(shot, std::string("wall-opengl-") + level.name + ".png");
        EXPECT_GT(picture_pixels, 40000) << "the pictures were not drawn";
        EXPECT_GT(count_near(shot, 0x14161B, 6), 100000) << "the page was not drawn";
        EXPECT_GT(count_near(shot, 0x2ECE96, 10), 500) << "the sign-in chip was not drawn";

        close_window(display.dpy.get(), *win);
        EXPECT_EQ(client.process->wait(10s), std::optional<int>(0));
    }
}

// No GLX at all: the message on standard error in Chinese, naming what is missing, and a non-zero
// status, within moments.
TEST(OpenGlLevels, WithoutOpenGlTheProgramSaysWhatIsMissingAndEndsWithAnError) {
    VirtualDisplay display(/*with_glx=*/false);
    ASSERT_TRUE(display.dpy) << "Xvfb did not start";
    Client client("http://127.0.0.1:1", display.name, {});
    ASSERT_TRUE(client.process->started());
    const auto status = client.process->wait(15s);
    ASSERT_TRUE(status) << "the client did not end";
    EXPECT_NE(*status, 0);
    const std::string said = client.error_output();
    EXPECT_NE(said.find("没有可用的 OpenGL"), std::string::npos) << said;
    EXPECT_NE(said.find("显卡驱动"), std::string::npos) << said;
    EXPECT_FALSE(find_client_window(display.dpy.get()));
}

// Xft.dpi 0 makes GLFW report a content scale of 0: the window opens at its 100 % size with its
// 100 % limits and draws, instead of collapsing to nothing.
TEST(ContentScaleOfZero, IsTakenAsOne) {
    VirtualDisplay display;
    ASSERT_TRUE(display.dpy) << "Xvfb did not start";
    const std::string resources = "Xft.dpi:\t0\n";
    XChangeProperty(display.dpy.get(), DefaultRootWindow(display.dpy.get()), XInternAtom(display.dpy.get(), "RESOURCE_MANAGER", False),
                    XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    XSync(display.dpy.get(), False);
    Client client("http://127.0.0.1:1", display.name, {});
    std::optional<Window> win;
    for (int i = 0; i < 300 && !win; ++i) {
        std::this_thread::sleep_for(50ms);
        win = find_client_window(display.dpy.get());
        if (!win && client.process->wait(0ms)) break;
    }
    ASSERT_TRUE(win) << "no window; the client said: " << client.error_output();
    RgbaImage shot;
    // The error line of the failed catalogue load, in its red.
    for (int i = 0; i < 100 && count_near(shot, 0xE97070, 30) < 50; ++i) {
        std::this_thread::sleep_for(100ms);
        shot = grab(display.dpy.get(), *win);
    }
    save_shot(shot, "window-scale-0.png");
    EXPECT_EQ(shot.width, 960);
    EXPECT_EQ(shot.height, 880);
    EXPECT_GT(count_near(shot, 0xE97070, 30), 50) << "no error line";
    EXPECT_GT(count_near(shot, 0x2ECE96, 10), 500) << "no sign-in chip";
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(display.dpy.get(), *win, &hints, &supplied));
    EXPECT_EQ(hints.min_width, 700);
    EXPECT_EQ(hints.min_height, 620);
    close_window(display.dpy.get(), *win);
    EXPECT_EQ(client.process->wait(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace orvel
