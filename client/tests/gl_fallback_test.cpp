// The real executable on displays with less OpenGL than a desktop has: the wall is drawn at every
// level the machine can offer, and without OpenGL the program says so instead of vanishing. Also a
// display that reports a content scale of 0.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
namespace fs = std::filesystem;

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

    Client(const std::string& server, const VirtualDisplay& display, std::vector<std::string> env) {
        const fs::path exe = copy_client(dir.path(), server);
        stderr_file = dir / "stderr.txt";
        env.push_back(display.env());
        process.emplace(std::vector<std::string>{exe.string()}, env, stderr_file);
    }
    std::string error_output() const {
        std::ifstream in(stderr_file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// The client's shown window. Windows made while a richer context was tried and refused exist for a
// moment, unmapped, with the same class.
std::optional<Window> wait_for_client_window(const VirtualDisplay& display, Client& client) {
    return wait_for_window(display.dpy.get(), "orvel-client", /*viewable_only=*/true, *client.process);
}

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
        Client client(shop.url(), display, level.env);
        ASSERT_TRUE(client.process->started());
        const auto win = wait_for_client_window(display, client);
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
    VirtualDisplay display("1100x950x24", {"-extension", "GLX"});
    ASSERT_TRUE(display.dpy) << "Xvfb did not start";
    Client client("http://127.0.0.1:1", display, {});
    ASSERT_TRUE(client.process->started());
    const auto status = client.process->wait(15s);
    ASSERT_TRUE(status) << "the client did not end";
    EXPECT_NE(*status, 0);
    const std::string said = client.error_output();
    EXPECT_NE(said.find("没有可用的 OpenGL"), std::string::npos) << said;
    EXPECT_NE(said.find("显卡驱动"), std::string::npos) << said;
    EXPECT_FALSE(find_window(display.dpy.get(), "orvel-client", /*viewable_only=*/true));
}

// Windows' own OpenGL 1.1 takes textures of at most 1024 pixels a side. At a content scale of 2 the
// font atlas is kept within that (a check program that reports the limit and records the uploads,
// tests/gl_limit), instead of growing past it and being shrunk whole, every glyph blurred.
TEST(OpenGlLevels, AtScaleTwoOnOpenGl11TheFontAtlasStaysWithinTheContextsTextureLimit) {
    VirtualDisplay display("2200x1900x24");
    ASSERT_TRUE(display.dpy) << "Xvfb did not start";
    set_x_resource(display.dpy.get(), "Xft.dpi:\t192");
    // Its findings go to standard output, into the test's log.
    Process check({ORVEL_ATLAS_LIMIT_CHECK_EXE},
                  {display.env(), "MESA_GL_VERSION_OVERRIDE=1.1", "MESA_EXTENSION_OVERRIDE=-GL_ARB_texture_non_power_of_two"});
    ASSERT_TRUE(check.started());
    EXPECT_EQ(check.wait(90s), std::optional<int>(0));
}

// Xft.dpi 0 makes GLFW report a content scale of 0: the window opens at its 100 % size with its
// 100 % limits and draws, instead of collapsing to nothing.
TEST(ContentScaleOfZero, IsTakenAsOne) {
    VirtualDisplay display;
    ASSERT_TRUE(display.dpy) << "Xvfb did not start";
    set_x_resource(display.dpy.get(), "Xft.dpi:\t0");
    Client client("http://127.0.0.1:1", display, {});
    const auto win = wait_for_client_window(display, client);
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
