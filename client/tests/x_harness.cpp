/*
 * Spawns programs, gives them an X display and observes their windows from outside through Xlib. A
 * VirtualDisplay owns the Xvfb Process and the connection to it; its env() hands the display name
 * to the client, whose window is then found by class, grabbed into an RgbaImage and checked with
 * near or count_near. Waiting is done by polling against a steady-clock deadline. The Process
 * methods share pid_: above 0 it names a child not yet reaped, and reaping sets it to -1, so an
 * exit status can be fetched once.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>

#include "files/local_files.hpp"
#include "test_shop.hpp"

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include "x_harness.hpp"
#include <X11/Xatom.h>
#include <X11/Xutil.h>

extern char** environ;

namespace orvel::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// "DISPLAY=:90" gives "DISPLAY"; an entry without '=' gives the whole entry, since substr accepts
// npos as its length.
std::string_view variable_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The child's environment: ours without MESA_* and without what `extra` sets, then `extra`.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("MESA_")) continue;
        bool replaced = false;
        // Whole names are compared, so an extra "DISPLAY=:90" drops "DISPLAY=:0" but keeps
        // "DISPLAY_X=1". Leaving both would let getenv find the inherited one first.
        for (const auto& x : extra) replaced = replaced || variable_name(x) == variable_name(entry);
        if (!replaced) env.emplace_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& stderr_file) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // envp points into these strings, so they must live until posix_spawn has returned.
    std::vector<std::string> env_storage = child_environment(env);
    std::vector<char*> envp;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stderr_file.empty())
        posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn does not search PATH, so argv[0] must be a path. It returns an error number, and
    // pid_ is unspecified after a failure, hence the reset.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
    // Needed before any kill: kill(-1, ...) would signal every process this user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (wait(5s)) return;
    kill(pid_, SIGKILL);
    // May block without a deadline, because SIGKILL cannot be caught or ignored.
    waitpid(pid_, nullptr, 0);
}

std::optional<int> Process::kill_at_once() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    return wait(5s);
}

// The deadline is checked after waitpid, so wait(0ms) still polls once; callers use that to ask
// whether the child has ended.
std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the number may be given to another process, which a later kill must not
            // hit. Later waits return nothing.
            pid_ = -1;
            // exit(3) gives 3; an end by SIGTERM (15) gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

std::optional<int> run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       std::chrono::milliseconds timeout) {
    // On a timeout p's destructor ends the child, which can add about five seconds to the call.
    Process p(argv, env);
    if (!p.started()) return std::nullopt;
    return p.wait(timeout);
}

bool xdotool(const VirtualDisplay& display, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, {display.env()}) == std::optional<int>(0);
}

std::string xdotool_output(const VirtualDisplay& display, const std::filesystem::path& scratch,
                           const std::vector<std::string>& args) {
    // Goes through a shell because Process can redirect standard error only. The leading DISPLAY
    // assignment holds for this one command, and no timeout applies.
    std::string command = display.env() + " /usr/bin/xdotool";
    for (const auto& a : args) command += " '" + a + "'";
    command += " > '" + scratch.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(scratch);
    std::string first;
    std::getline(in, first);
    return first;
}

VirtualDisplay::VirtualDisplay(const std::string& screen, const std::vector<std::string>& extra_args) {
    int number = 90;
    // Another run may take the same free number at the same moment; its lock makes our server end
    // at once, and the next number is tried.
    for (int attempt = 0; attempt < 5 && !dpy; ++attempt, ++number) {
        // Either the socket or the lock file marks a number as taken.
        while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            ++number;
        name = ":" + std::to_string(number);
        std::vector<std::string> argv{"/usr/bin/Xvfb", name, "-screen", "0", screen, "-nolisten", "tcp"};
        argv.insert(argv.end(), extra_args.begin(), extra_args.end());
        // On a retry, emplace first destroys the previous Process, which ends that server if it
        // still runs.
        server.emplace(argv);
        if (!server->started()) return;
        // Up to 200 polls of 50 ms, about 10 s for each display number.
        for (int i = 0; i < 200 && !dpy; ++i) {
            std::this_thread::sleep_for(50ms);
            if (server->wait(0ms)) break;
            dpy.reset(XOpenDisplay(name.c_str()));
        }
        if (dpy && server->wait(0ms)) dpy.reset();  // that connection is to the other run's server
    }
    // The handler is process-wide, so it covers every Xlib connection of the test program, not
    // just this one.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

std::optional<Window> find_window(Display* dpy, const std::string& wm_class, bool viewable_only) {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned n = 0;
    // Lists direct children of the root, which is enough while no window manager puts windows
    // inside frames. The order is bottom to top, so the lowest match wins.
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i) {
        XClassHint hint{};
        if (XGetClassHint(dpy, children[i], &hint)) {
            XWindowAttributes attrs{};
            if (hint.res_class && hint.res_class == wm_class &&
                (!viewable_only || (XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable)))
                found = children[i];
            // XGetClassHint allocates both strings, and the caller frees each.
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
    }
    if (children) XFree(children);
    return found;
}

std::optional<Window> wait_for_window(Display* dpy, const std::string& wm_class, bool viewable_only, Process& owner,
                                      std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
        if (auto win = find_window(dpy, wm_class, viewable_only)) return win;
        // This reaps an owner that has ended, so its exit status is gone for the caller: a later
        // owner.wait returns nothing.
        if (owner.wait(0ms)) break;
    }
    return std::nullopt;
}

RgbaImage grab(Display* dpy, Window w) {
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy, w, &attrs);
    XImage* x = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (!x) return {};
    RgbaImage img{attrs.width, attrs.height, std::vector<std::uint8_t>(static_cast<std::size_t>(attrs.width * attrs.height * 4))};
    for (int y = 0; y < attrs.height; ++y)
        for (int px = 0; px < attrs.width; ++px) {
            // For p = 0x336699 the shifts give 51, 102, 153; they expect red in the high byte of a
            // 24-bit pixel.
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

std::optional<RgbaImage> wait_for_picture(Display* dpy, Window w, const std::function<bool(const RgbaImage&)>& ready,
                                          std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        RgbaImage img = grab(dpy, w);
        // A failed grab arrives here as an empty picture, so `ready` must cope with width 0; near
        // and count_near do.
        if (ready(img)) return img;
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

bool near(const RgbaImage& img, int x, int y, unsigned hex, int tolerance) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return false;
    const auto* p = &img.pixels[static_cast<std::size_t>((y * img.width + x) * 4)];
    // With 0x336699 and tolerance 6, red passes from 45 to 57. The casts keep the subtraction
    // signed; alpha is ignored.
    return std::abs(p[0] - static_cast<int>((hex >> 16) & 0xFF)) <= tolerance &&
           std::abs(p[1] - static_cast<int>((hex >> 8) & 0xFF)) <= tolerance &&
           std::abs(p[2] - static_cast<int>(hex & 0xFF)) <= tolerance;
}

int count_near(const RgbaImage& img, int x0, int y0, int x1, int y1, unsigned hex, int tolerance) {
    int n = 0;
    // Parts of the rectangle outside the picture add nothing, because near is false there.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += near(img, x, y, hex, tolerance);
    return n;
}

int count_near(const RgbaImage& img, unsigned hex, int tolerance) { return count_near(img, 0, 0, img.width, img.height, hex, tolerance); }

void save_shot(const RgbaImage& image, const std::string& name) {
    fs::create_directories(ORVEL_SCREENSHOT_DIR);
    const auto png = encode_png(image);
    std::ofstream(fs::path(ORVEL_SCREENSHOT_DIR) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// Sends a request the program handles in its own time, so wait on its Process to learn that it has
// ended.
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

void set_x_resource(Display* dpy, const std::string& line) {
    const Atom resource_manager = XInternAtom(dpy, "RESOURCE_MANAGER", False);
    const std::string text = line + "\n";
    // PropModeReplace overwrites the whole property: after two calls only the second line remains.
    XChangeProperty(dpy, DefaultRootWindow(dpy), resource_manager, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // XSync waits until the server has processed the change, so a client started next reads the
    // new value.
    XSync(dpy, False);
}

fs::path copy_client(const fs::path& dir, const std::string& server) {
    const fs::path exe = dir / "orvel-client";
    // copy_file throws if the target exists, so each `dir` takes one copy.
    fs::copy_file(ORVEL_CLIENT_EXE, exe);
    save_server(dir / std::string(SETTINGS_FILE_NAME), server);
    return exe;
}

std::string chequer_qr() {
    return "data:image/png;base64," + encode_base64(chequer_png());
}

}  // namespace orvel::testing
