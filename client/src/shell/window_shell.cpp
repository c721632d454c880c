#include "shell/window_shell.hpp"
#include "shell/windows_conventions.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "app/app.hpp"
#include "app/images.hpp"
#include "fonts/atlas_room.hpp"
#include "widgets/keyboard.hpp"
#include "widgets/theme.hpp"
#include "image/image.hpp"
#include "shell/gl_painter.hpp"
#include "shell/gl_window.hpp"
#include "shell/input_method.hpp"
#include "shell/no_window_notice.hpp"
#include "shell/running_copy.hpp"
#include "shell/screen_reader.hpp"
#include "shell/window_attention.hpp"
#include "system/heap.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_impl_glfw.h"

namespace orvel {

namespace {

// The window's first size, in screen coordinates at 100 % display scaling; GLFW scales it to the
// monitor (GLFW_SCALE_TO_MONITOR).
constexpr int INITIAL_WIDTH = 960;
constexpr int INITIAL_HEIGHT = 880;
// The smallest the window may be made; the limits are set in pixels, at the current scale.
constexpr Pt MIN_WIDTH = 700_pt;
constexpr Pt MIN_HEIGHT = 620_pt;
// Frames drawn after input or a wake-up, so hover, release and auto-sized layout settle.
constexpr int SETTLE_FRAMES = 4;

class GlfwWaker final : public Waker {
public:
    void wake() override {
        woken_.store(true);
        if (alive_.load()) glfwPostEmptyEvent();
    }
    bool take() { return woken_.exchange(false); }
    void stop() { alive_.store(false); }

private:
    std::atomic<bool> alive_{true};
    std::atomic<bool> woken_{false};
};

// What the window's callbacks tell the frame loop; reached through the window's user pointer. The
// callbacks run on the window thread, inside glfwPollEvents and glfwWaitEvents.
struct WindowEvents {
    bool input = false;         // set by every input callback; ImGui's backend chains to these
    bool focus_gained = false;  // the window got the keyboard focus back since the last frame
};

WindowEvents& events_of(GLFWwindow* w) { return *static_cast<WindowEvents*>(glfwGetWindowUserPointer(w)); }

void note_input(GLFWwindow* w) { events_of(w).input = true; }

void install_input_notes(GLFWwindow* w) {
    glfwSetCursorPosCallback(w, [](GLFWwindow* win, double, double) { note_input(win); });
    glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int, int, int) { note_input(win); });
    glfwSetScrollCallback(w, [](GLFWwindow* win, double, double) { note_input(win); });
    glfwSetKeyCallback(w, [](GLFWwindow* win, int, int, int, int) { note_input(win); });
    glfwSetCharCallback(w, [](GLFWwindow* win, unsigned) { note_input(win); });
    glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int focused) {
        note_input(win);
        if (focused) events_of(win).focus_gained = true;
    });
    glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int) { note_input(win); });
    glfwSetWindowSizeCallback(w, [](GLFWwindow* win, int, int) { note_input(win); });
    glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) { note_input(win); });
    glfwSetWindowContentScaleCallback(w, [](GLFWwindow* win, float, float) { note_input(win); });
}

// A scale that is not positive (or not a number) would shrink every size to nothing.
float usable_scale(float scale) { return std::isfinite(scale) && scale > 0.0f ? scale : 1.0f; }

// The UI's sizes and the window's minimum size at the window's current content scale, read again
// before every frame: moving between monitors (snapping a window across) does not always deliver
// GLFW's callback, and the read is cheap. The sizes and the limits change in the same frame. The
// window's own size follows the monitor through GLFW (GLFW_SCALE_TO_MONITOR).
class ScaleFollower {
public:
    void follow(GLFWwindow* window) {
        const float scale = usable_scale(ImGui_ImplGlfw_GetContentScaleForWindow(window));
        if (scale == applied_) return;
        applied_ = scale;
        install_theme(ImGui::GetStyle(), scale);
        glfwSetWindowSizeLimits(window, static_cast<int>(px(MIN_WIDTH, scale)), static_cast<int>(px(MIN_HEIGHT, scale)),
                                GLFW_DONT_CARE, GLFW_DONT_CARE);
    }

private:
    float applied_ = 0.0f;
};

bool input_queued() { return ImGui::GetCurrentContext()->InputEventsQueue.Size > 0; }

void set_icon(GLFWwindow* window) {
#ifdef _WIN32
    // The window class already carries the executable's GLFW_ICON resource, from which the title
    // bar, taskbar and Alt+Tab each take their own size; one picture set here would replace it.
    (void)window;
#else
    const auto image = decode_image(logo_png());
    if (!image) return;  // the system's default icon
    GLFWimage icon{image->width, image->height, const_cast<unsigned char*>(image->pixels.data())};
    glfwSetWindowIcon(window, 1, &icon);
#endif
}

// GLFW for the lifetime of the window; ready is false when the window system did not start.
struct GlfwLibrary {
    GlfwLibrary() : ready(glfwInit() == GLFW_TRUE) {}
    ~GlfwLibrary() {
        if (ready) glfwTerminate();
    }
    GlfwLibrary(const GlfwLibrary&) = delete;
    GlfwLibrary& operator=(const GlfwLibrary&) = delete;
    const bool ready;
};

// Tasks may outlive the window and still call wake(); from here on it posts nothing to GLFW.
class WakingStops {
public:
    explicit WakingStops(GlfwWaker& waker) : waker_(waker) {}
    ~WakingStops() { waker_.stop(); }
    WakingStops(const WakingStops&) = delete;
    WakingStops& operator=(const WakingStops&) = delete;

private:
    GlfwWaker& waker_;
};

// The ImGui context and its GLFW platform backend. The window's input notes are installed first:
// ImGui's backend chains to them.
class ImGuiFrontEnd {
public:
    explicit ImGuiFrontEnd(GLFWwindow* window) {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        install_input_notes(window);
        ImGui_ImplGlfw_InitForOpenGL(window, true);
    }
    ~ImGuiFrontEnd() {
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
    }
    ImGuiFrontEnd(const ImGuiFrontEnd&) = delete;
    ImGuiFrontEnd& operator=(const ImGuiFrontEnd&) = delete;
};

void draw_frame(GLFWwindow* window, Painter& painter, AtlasRoom& atlas_room, App& app, UiContext& ui,
                InputMethodGate& input_method) {
    painter.new_frame();
    ImGui_ImplGlfw_NewFrame();
    ui::new_frame();
    app.update(ui);
    input_method.follow(keyboard_field());
    ImGui::Render();
    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(window, &fb_w, &fb_h);
    glViewport(0, 0, fb_w, fb_h);
    const ImVec4 clear = ImGui::ColorConvertU32ToFloat4(rgb(palette::panel));
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    painter.render(ImGui::GetDrawData());
    atlas_room.after_frame(ui);
    glfwSwapBuffers(window);
}

// Sleeps until the next reason to draw: input, a task's wake-up, or a repaint the app asked for.
class FrameWait {
public:
    void until_next_frame(UiContext& ui, GlfwWaker& waker, WindowEvents& events) {
        const auto deadline = ui.take_repaint_deadline();
        // ImGui hands a burst of input (fast typing, a quick click) to frames one event at a
        // time; keep drawing until it has all been taken, or keystrokes lag behind.
        if (input_queued()) settle_ = std::max(settle_, 1);
        if (settle_ > 0) {
            --settle_;
            glfwPollEvents();
        } else if (deadline) {
            const double seconds = std::chrono::duration<double>(*deadline - Clock::now()).count();
            if (seconds > 0) glfwWaitEventsTimeout(seconds);
            else glfwPollEvents();
        } else {
            glfwWaitEvents();
        }
        if (std::exchange(events.input, false) || waker.take()) settle_ = SETTLE_FRAMES;
        if (std::exchange(events.focus_gained, false)) ui.note_focus_gained();
    }

private:
    int settle_ = SETTLE_FRAMES;
};

struct NoWindow {
    NoWindowReason reason;
    std::string detail;
};

// Everything the window needs lives in this scope and is let go in reverse order when it ends:
// the app, the renderer, ImGui, the window, GLFW.
// Brought to the front when a later start asked: restored if minimised, given the focus, and
// marked for attention where the window manager will not hand the focus over.
void show_asked_for(GLFWwindow* window, WindowAttention& attention) {
    if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) glfwRestoreWindow(window);
    glfwShowWindow(window);
    glfwFocusWindow(window);
    if (!attention.focused()) attention.request();
}

// Lets the asks of later starts wake the frame loop while the window exists, and no longer.
class ShowWakes {
public:
    ShowWakes(ShowRequests* requests, std::shared_ptr<GlfwWaker> waker) : requests_(requests) {
        if (requests_) requests_->set_wake([waker] { waker->wake(); });
    }
    ~ShowWakes() {
        if (requests_) requests_->set_wake(nullptr);
    }
    ShowWakes(const ShowWakes&) = delete;
    ShowWakes& operator=(const ShowWakes&) = delete;

private:
    ShowRequests* requests_;
};

std::optional<NoWindow> open_and_run(const std::filesystem::path& files_dir, const FrameHooks& hooks,
                                     ShowRequests* show_requests) {
    const GlfwLibrary glfw;
    if (!glfw.ready) return NoWindow{NoWindowReason::NoDisplay, last_glfw_error()};
    WindowEvents events;  // outlives the window, whose callbacks write to it
    const GlWindow gl = open_gl_window(INITIAL_WIDTH, INITIAL_HEIGHT, "Orvel账号");
    if (!gl.window) return NoWindow{NoWindowReason::NoOpenGL, gl.failure};
    GLFWwindow* window = gl.window.get();
    glfwSetWindowUserPointer(window, &events);
    set_icon(window);
    show_main_window(window);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    const auto waker = std::make_shared<GlfwWaker>();
    const WakingStops waking_stops(*waker);
    const ShowWakes show_wakes(show_requests, waker);
    UiContext ui(waker);
    GlfwAttention attention(window);
    ui.set_attention(&attention);
    const ImGuiFrontEnd front_end(window);
    const std::unique_ptr<Painter> painter = make_painter(gl.level);
    if (!painter) return NoWindow{NoWindowReason::NoOpenGL, ""};
    AtlasRoom atlas_room(painter->max_texture_side());  // before the app adds its fonts

    App app = App::create(ui, files_dir);
    ScaleFollower scale;
    InputMethodGate input_method(window);
    const auto screen_reader = start_screen_reader_support(ui, window);
    FrameWait wait;
    while (!glfwWindowShouldClose(window)) {
        if (hooks.before_frame) hooks.before_frame();
        if (show_requests && show_requests->take()) show_asked_for(window, attention);
        scale.follow(window);
        draw_frame(window, *painter, atlas_room, app, ui, input_method);
        if (hooks.after_frame && !hooks.after_frame(app, ui)) break;
        wait.until_next_frame(ui, *waker, events);
    }
    // The process ends right after this without waiting for its threads: the orders writer gets
    // its last saves done first ("取消订单" and a close straight after), within a bound, so a
    // stuck disk cannot keep a closed window's process alive.
    glfwHideWindow(window);
    app.history.finish_writing();
    return std::nullopt;
}

}  // namespace

int run_window(const std::filesystem::path& files_dir, const FrameHooks& hooks, ShowRequests* show_requests) {
    configure_heap();
    if (const auto no_window = open_and_run(files_dir, hooks, show_requests)) {
        // Told once what the attempt made is gone, so no half-made window stands beside the message.
        tell_no_window(no_window->reason, no_window->detail);
        return 1;
    }
    // Requests may still be running on detached threads; end now rather than run library
    // teardown underneath them.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace orvel
