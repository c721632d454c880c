// The real executable started twice on Linux: from the same folder, the second start brings the
// first window to the front and ends without a window or a file of its own; from a folder of its
// own, a copy runs beside the first.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/local_files.hpp"
#include "shell/running_copy.hpp"
#include "temp_dir.hpp"

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include "x_harness.hpp"
#include <X11/Xutil.h>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using namespace testing;
namespace fs = std::filesystem;

// Nobody listens there: the copies draw their wall's failure, which is all these tests need.
constexpr const char* NO_SERVICE = "http://127.0.0.1:1";

std::vector<Window> client_windows(Display* dpy) {
    std::vector<Window> found;
    Window root_return, parent;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &n)) return found;
    for (unsigned i = 0; i < n; ++i) {
        XClassHint hint{};
        XWindowAttributes attrs{};
        if (XGetClassHint(dpy, children[i], &hint)) {
            if (hint.res_class && std::string(hint.res_class) == "orvel-client" &&
                XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable)
                found.push_back(children[i]);
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
    }
    if (children) XFree(children);
    return found;
}

Window focused(Display* dpy) {
    Window w = 0;
    int revert = 0;
    XGetInputFocus(dpy, &w, &revert);
    return w;
}

struct RunningCopyTest : ::testing::Test {
    std::optional<VirtualDisplay> xvfb;
    Display* dpy = nullptr;

    void SetUp() override {
        xvfb.emplace();
        ASSERT_TRUE(xvfb->dpy) << "Xvfb did not start";
        dpy = xvfb->dpy.get();
    }

    // Until `count` client windows are shown, or the time is up.
    bool wait_for_windows(std::size_t count, std::chrono::milliseconds timeout = 15s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (client_windows(dpy).size() == count) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};

TEST_F(RunningCopyTest, ASecondStartOfTheSameFolderShowsTheFirstWindowAndEnds) {
    TempDir dir;
    const fs::path exe = copy_client(dir.path(), NO_SERVICE);
    Process first({exe.string()}, {xvfb->env()});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(wait_for_windows(1)) << "the first copy showed no window";
    const Window window = client_windows(dpy).front();
    // The lock is the user's alone.
    struct stat info {};
    ASSERT_EQ(::lstat((dir.path() / std::string(RUNNING_LOCK_NAME)).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The user is somewhere else.
    XSetInputFocus(dpy, DefaultRootWindow(dpy), RevertToNone, CurrentTime);
    XSync(dpy, False);
    ASSERT_NE(focused(dpy), window);
    std::this_thread::sleep_for(300ms);
    const std::string settings_before = TempDir::read(dir.path() / std::string(SETTINGS_FILE_NAME));

    Process second({exe.string()}, {xvfb->env()});
    ASSERT_TRUE(second.started());
    const auto status = second.wait(10s);
    ASSERT_TRUE(status) << "the second start did not end";
    EXPECT_EQ(*status, 0);
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
        std::this_thread::sleep_for(50ms);
        shown = focused(dpy) == window;
    }
    EXPECT_TRUE(shown) << "the first window was not brought to the front";
    EXPECT_EQ(client_windows(dpy).size(), 1u);
    EXPECT_FALSE(first.wait(0ms)) << "the first copy ended";
    EXPECT_EQ(TempDir::read(dir.path() / std::string(SETTINGS_FILE_NAME)), settings_before);

    // Once the first has ended, a start runs as the first again.
    close_window(dpy, window);
    ASSERT_TRUE(first.wait(10s));
    Process again({exe.string()}, {xvfb->env()});
    ASSERT_TRUE(again.started());
    EXPECT_TRUE(wait_for_windows(1));
    EXPECT_FALSE(again.wait(0ms));
}

TEST_F(RunningCopyTest, CopiesInFoldersOfTheirOwnRunSideBySide) {
    TempDir one, two;
    Process first({copy_client(one.path(), NO_SERVICE).string()}, {xvfb->env()});
    ASSERT_TRUE(wait_for_windows(1));
    Process second({copy_client(two.path(), NO_SERVICE).string()}, {xvfb->env()});
    ASSERT_TRUE(wait_for_windows(2)) << "the copy of the other folder showed no window";
    EXPECT_FALSE(first.wait(0ms));
    EXPECT_FALSE(second.wait(0ms));
}

}  // namespace
}  // namespace orvel
