// Start-up figures of a windowed program under the current X display:
//   window_figures <executable> <window class>
// prints the time from process start to the first drawn frame, the CPU seconds used over 10 s of
// idling afterwards, and the resident memory after start. Figures, not pass/fail checks.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "resident_memory.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::optional<Window> find_window(Display* dpy, const std::string& wm_class) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    std::optional<Window> found;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return found;
    for (unsigned i = 0; i < n && !found; ++i) {
        XClassHint hint{};
        if (XGetClassHint(dpy, children[i], &hint)) {
            if (hint.res_class && wm_class == hint.res_class) found = children[i];
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    XFree(children);
    return found;
}

// The panel colour #14161B at the top of the window means a frame has been drawn.
bool frame_drawn(Display* dpy, Window w) {
    XImage* img = XGetImage(dpy, w, 480, 4, 1, 1, AllPlanes, ZPixmap);
    if (!img) return false;
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return p == 0x14161B;
}

double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_figures <executable> <window class>\n");
        return 2;
    }
    // A window that is not mapped yet answers GetImage with an error; keep probing instead of exiting.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no X display (run under xvfb-run)\n");
        return 2;
    }
    char* args[] = {argv[1], nullptr};
    pid_t pid = 0;
    const auto start = Clock::now();
    if (posix_spawn(&pid, argv[1], nullptr, nullptr, args, environ) != 0) return 1;

    std::optional<Window> win;
    while (Clock::now() - start < std::chrono::seconds(30)) {
        if (!win) win = find_window(dpy, argv[2]);
        if (win && frame_drawn(dpy, *win)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double first_frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    // Let start-up work (and a failing catalogue load) finish before measuring the idle state.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long rss = orvel::bench::resident_kib(pid);
    const double cpu_before = cpu_seconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double idle_cpu = cpu_seconds(pid) - cpu_before;

    std::printf("%s: first frame %.0f ms, idle CPU %.3f s over 10 s, RSS %.1f MB\n", argv[1], first_frame_ms, idle_cpu,
                static_cast<double>(rss) / 1024.0);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(dpy);
    return 0;
}
