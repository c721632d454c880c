#include "shell/window_shell.hpp"
#include "shell/windows_conventions.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/app.hpp"
#include "app/controls.hpp"
#include "app/images.hpp"
#include "app/theme.hpp"
#include "image/image.hpp"
#include "shell/gl_painter.hpp"
#include "shell/gl_window.hpp"
#include "shell/input_method.hpp"
#include "shell/no_window_notice.hpp"
#include "shell/screen_reader.hpp"
#include "system/heap.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_impl_glfw.h"

namespace orvel {

namespace {

// Window sizes at 100 % display scaling; they grow with the monitor's content scale.
constexpr int INITIAL_WIDTH = 960;
constexpr int INITIAL_HEIGHT = 880;
constexpr int MIN_WIDTH = 700;
constexpr int MIN_HEIGHT = 620;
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
    bool input = false;  // set by every input callback; ImGui's backend chains to these
};

WindowEvents& events_of(GLFWwindow* w) { return *static_cast<WindowEvents*>(glfwGetWindowUserPointer(w)); }

void note_input(GLFWwindow* w) { events_of(w).input = true; }

void install_input_notes(GLFWwindow* w) {
    glfwSetCursorPosCallback(w, [](GLFWwindow* win, double, double) { note_input(win); });
    glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int, int, int) { note_input(win); });
    glfwSetScrollCallback(w, [](GLFWwindow* win, double, double) { note_input(win); });
    glfwSetKeyCallback(w, [](GLFWwindow* win, int, int, int, int) { note_input(win); });
    glfwSetCharCallback(w, [](GLFWwindow* win, unsigned) { note_input(win); });
    glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int) { note_input(win); });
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
        glfwSetWindowSizeLimits(window, static_cast<int>(MIN_WIDTH * scale), static_cast<int>(MIN_HEIGHT * scale),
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

}  // namespace

int run_window(const std::filesystem::path& files_dir, const FrameHooks& hooks) {
    configure_heap();
    if (!glfwInit()) {
        tell_no_window(NoWindowReason::NoDisplay, last_glfw_error());
        return 1;
    }
    GlWindow gl = open_gl_window(INITIAL_WIDTH, INITIAL_HEIGHT, "Orvel账号");
    if (!gl.window) {
        tell_no_window(NoWindowReason::NoOpenGL, gl.failure);
        glfwTerminate();
        return 1;
    }
    GLFWwindow* window = gl.window.get();
    WindowEvents events;
    glfwSetWindowUserPointer(window, &events);
    set_icon(window);
    show_main_window(window);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    auto waker = std::make_shared<GlfwWaker>();
    {
        UiContext ui(waker);
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        install_input_notes(window);
        ImGui_ImplGlfw_InitForOpenGL(window, true);
        std::unique_ptr<Painter> painter = make_painter(gl.level);
        if (!painter) {
            ImGui_ImplGlfw_Shutdown();
            ImGui::DestroyContext();
            waker->stop();
            gl.window.reset();
            glfwTerminate();
            tell_no_window(NoWindowReason::NoOpenGL, "");
            return 1;
        }
        {
            App app = App::create(ui, files_dir);
            ScaleFollower scale;
            InputMethodGate input_method(window);
            const auto screen_reader = start_screen_reader_support(ui, window);
            int settle = SETTLE_FRAMES;
            while (!glfwWindowShouldClose(window)) {
                if (hooks.before_frame) hooks.before_frame();
                scale.follow(window);
                painter->new_frame();
                ImGui_ImplGlfw_NewFrame();
                ImGui::NewFrame();
                app.update(ui);
                input_method.follow(focused_field());
                ImGui::Render();
                int fb_w = 0, fb_h = 0;
                glfwGetFramebufferSize(window, &fb_w, &fb_h);
                glViewport(0, 0, fb_w, fb_h);
                const ImVec4 clear = ImGui::ColorConvertU32ToFloat4(rgb(palette::panel));
                glClearColor(clear.x, clear.y, clear.z, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                painter->render(ImGui::GetDrawData());
                glfwSwapBuffers(window);
                if (hooks.after_frame && !hooks.after_frame(app, ui)) break;

                // Wait for the next reason to draw: input, a task's wake-up, or a requested deadline.
                auto deadline = ui.take_repaint_deadline();
                // A focused text field's caret needs a frame at each blink edge, and only there.
                if (const auto blink_wait = ui::caret_blink_wait()) {
                    const auto blink = Clock::now() + *blink_wait;
                    deadline = deadline ? std::min(*deadline, blink) : blink;
                }
                // ImGui hands a burst of input (fast typing, a quick click) to frames one event at a
                // time; keep drawing until it has all been taken, or keystrokes lag behind.
                if (input_queued()) settle = std::max(settle, 1);
                if (settle > 0) {
                    --settle;
                    glfwPollEvents();
                } else if (deadline) {
                    const double seconds = std::chrono::duration<double>(*deadline - Clock::now()).count();
                    if (seconds > 0) glfwWaitEventsTimeout(seconds);
                    else glfwPollEvents();
                } else {
                    glfwWaitEvents();
                }
                if (std::exchange(events.input, false) || waker->take()) settle = SETTLE_FRAMES;
            }
        }
        painter.reset();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
    }
    waker->stop();
    gl.window.reset();
    glfwTerminate();
    // Requests may still be running on detached threads; end now rather than run library
    // teardown underneath them.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace orvel
