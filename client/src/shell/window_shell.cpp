#include "shell/window_shell.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/app.hpp"
#include "app/controls.hpp"
#include "app/images.hpp"
#include "app/theme.hpp"
#include "image/image.hpp"
#include "shell/screen_reader.hpp"
#include "system/heap.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"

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
    bool input = false;             // set by every input callback; ImGui's backend chains to these
    bool scale_changed = false;     // the window moved to a monitor with another content scale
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
    glfwSetWindowContentScaleCallback(w, [](GLFWwindow* win, float, float) {
        events_of(win).scale_changed = true;
        note_input(win);
    });
}

// The UI's sizes and the window's minimum size at the window's current content scale. The window's
// own size follows the monitor through GLFW (GLFW_SCALE_TO_MONITOR).
void apply_content_scale(GLFWwindow* window) {
    const float scale = ImGui_ImplGlfw_GetContentScaleForWindow(window);
    install_theme(ImGui::GetStyle(), scale);
    glfwSetWindowSizeLimits(window, static_cast<int>(MIN_WIDTH * scale), static_cast<int>(MIN_HEIGHT * scale),
                            GLFW_DONT_CARE, GLFW_DONT_CARE);
}

bool input_queued() { return ImGui::GetCurrentContext()->InputEventsQueue.Size > 0; }

void set_icon(GLFWwindow* window) {
    const auto image = decode_image(logo_png());
    if (!image) return;  // the system's default icon
    GLFWimage icon{image->width, image->height, const_cast<unsigned char*>(image->pixels.data())};
    glfwSetWindowIcon(window, 1, &icon);
}

}  // namespace

int run_window(const std::filesystem::path& files_dir, const FrameHooks& hooks) {
    configure_heap();
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_SAMPLES, 0);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "orvel-client");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "orvel-client");
    // The initial size is multiplied by the monitor's content scale, and follows it when the window
    // moves to another monitor (Windows; X11 has one scale for the whole display).
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(INITIAL_WIDTH, INITIAL_HEIGHT, "Orvel账号", nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        return 1;
    }
    WindowEvents events;
    glfwSetWindowUserPointer(window, &events);
    set_icon(window);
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
        ImGui_ImplOpenGL3_Init("#version 150");
        {
            App app = App::create(ui, files_dir);
            const auto screen_reader = start_screen_reader_support(ui, window);
            apply_content_scale(window);
            int settle = SETTLE_FRAMES;
            while (!glfwWindowShouldClose(window)) {
                if (hooks.before_frame) hooks.before_frame();
                if (std::exchange(events.scale_changed, false)) apply_content_scale(window);
                ImGui_ImplOpenGL3_NewFrame();
                ImGui_ImplGlfw_NewFrame();
                ImGui::NewFrame();
                app.update(ui);
                ImGui::Render();
                int fb_w = 0, fb_h = 0;
                glfwGetFramebufferSize(window, &fb_w, &fb_h);
                glViewport(0, 0, fb_w, fb_h);
                const ImVec4 clear = ImGui::ColorConvertU32ToFloat4(rgb(palette::panel));
                glClearColor(clear.x, clear.y, clear.z, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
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
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
    }
    waker->stop();
    glfwDestroyWindow(window);
    glfwTerminate();
    // Requests may still be running on detached threads; end now rather than run library
    // teardown underneath them.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace orvel
