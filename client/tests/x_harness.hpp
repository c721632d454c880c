// What the tests of the real executable share: child processes, an X server of their own (Xvfb),
// the client run as a copy in a folder of the test's, and looking at its window's pixels.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/image.hpp"

// Xlib last: its macros (None, Status, Bool) would clash with the headers above. For the same
// reason, a test includes this header after its other ones.
#include <X11/Xlib.h>

namespace orvel::testing {

// A child process. `env` entries replace inherited ones of the same name; inherited MESA_* variables
// are dropped, because the test decides which OpenGL the child sees. Standard error goes to
// `stderr_file` when one is named. When it goes out of scope the process is asked to end (SIGTERM),
// so that an X server removes its /tmp/.X<n>-lock and the next run finds the display free, and
// killed if it has not ended after a few seconds.
class Process {
public:
    explicit Process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                     const std::filesystem::path& stderr_file = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    // The exit status (128 + the signal's number if a signal ended it) once the process has ended
    // within `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Ends it as a power cut or the task manager would (SIGKILL): no chance to tidy up.
    std::optional<int> kill_at_once();

private:
    pid_t pid_ = -1;
};

// Runs a program to its end: its exit status, or nothing if it did not start or end within `timeout`.
std::optional<int> run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// Xvfb on a display number no other X server uses (tests never touch a desktop session), with a
// connection to it. `dpy` is empty if the server did not start. Failed requests (a picture of a
// window that is not mapped yet) do not end the test program, as Xlib's default handler would.
struct VirtualDisplay {
    explicit VirtualDisplay(const std::string& screen = "1100x950x24", const std::vector<std::string>& extra_args = {});

    std::string env() const { return "DISPLAY=" + name; }

    std::string name;  // ":<n>"
    std::optional<Process> server;
    std::unique_ptr<Display, DisplayCloser> dpy;  // declared after the server: closed before it ends
};

// xdotool on `display`: true when it ran and succeeded.
bool xdotool(const VirtualDisplay& display, const std::vector<std::string>& args);
// xdotool on `display`, its first line of output (empty when it failed); `scratch` is a file the
// output passes through.
std::string xdotool_output(const VirtualDisplay& display, const std::filesystem::path& scratch,
                           const std::vector<std::string>& args);

// A top-level window whose WM_CLASS class is `wm_class`; with `viewable_only`, only a mapped one
// (windows made while a richer OpenGL context was tried and refused exist for a moment, unmapped).
std::optional<Window> find_window(Display* dpy, const std::string& wm_class, bool viewable_only = false);

// find_window until it finds one, `timeout` passes or `owner` ends.
std::optional<Window> wait_for_window(Display* dpy, const std::string& wm_class, bool viewable_only, Process& owner,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(15));

// The window's pixels as they are now (opaque RGB); empty if they cannot be read.
RgbaImage grab(Display* dpy, Window w);

// Grabs the window until `ready` holds for its picture, which is returned; nothing after `timeout`.
std::optional<RgbaImage> wait_for_picture(Display* dpy, Window w, const std::function<bool(const RgbaImage&)>& ready,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Whether the pixel at (x, y) is within `tolerance` of the colour 0xRRGGBB in every channel; false
// outside the picture.
bool near(const RgbaImage& img, int x, int y, unsigned hex, int tolerance = 6);
// How many pixels near the colour there are in [x0, x1) x [y0, y1), or in the whole picture.
int count_near(const RgbaImage& img, int x0, int y0, int x1, int y1, unsigned hex, int tolerance);
int count_near(const RgbaImage& img, unsigned hex, int tolerance);

// Writes the picture as a PNG into the build's screenshot folder, for people to look at.
void save_shot(const RgbaImage& image, const std::string& name);

// What the window manager sends when the user closes the window.
void close_window(Display* dpy, Window w);

// What `xrdb -override` does: one entry in the X resource database of the display, which GLFW reads
// when it starts (Xft.dpi 192 is a content scale of 2).
void set_x_resource(Display* dpy, const std::string& line);

// The executable reads its settings beside itself, so it runs as a copy in `dir`, whose settings
// point at `server`. The copy's path.
std::filesystem::path copy_client(const std::filesystem::path& dir, const std::string& server);

// A payment code easy to recognise on screen: a 64 x 64 chequerboard, black and white squares of 8,
// as a PNG data URL.
std::string chequer_qr();

}  // namespace orvel::testing
