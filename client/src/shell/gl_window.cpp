#include "shell/gl_window.hpp"

#include <GLFW/glfw3.h>

namespace orvel {

void GlfwWindowDeleter::operator()(GLFWwindow* window) const { glfwDestroyWindow(window); }

namespace {

void window_hints() {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_SAMPLES, 0);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "orvel-client");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "orvel-client");
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);  // shown by show_main_window, once it is dressed
    // The initial size is multiplied by the monitor's content scale, and follows it when the window
    // moves to another monitor (Windows; X11 has one scale for the whole display). A display that
    // reports no usable scale (X11 with Xft.dpi 0) would make a window of no size: unscaled there,
    // as the frame loop takes such a scale as 1.
    float x_scale = 0.0f, y_scale = 0.0f;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &x_scale, &y_scale);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, x_scale > 0.0f && y_scale > 0.0f ? GLFW_TRUE : GLFW_FALSE);
}

void context_hints(GlLevel level) {
    switch (level) {
    case GlLevel::Core32:
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        break;
    case GlLevel::Gl30:
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        break;
    case GlLevel::Legacy:
        break;  // GLFW's default asks for 1.0: any context the system can make
    }
}

}  // namespace

std::string last_glfw_error() {
    const char* description = nullptr;
    glfwGetError(&description);
    return description ? description : "";
}

GlWindow open_gl_window(int width, int height, const char* title) {
    GlWindow result;
    for (const GlLevel level : {GlLevel::Core32, GlLevel::Gl30, GlLevel::Legacy}) {
        window_hints();
        context_hints(level);
        if (GLFWwindow* window = glfwCreateWindow(width, height, title, nullptr, nullptr)) {
            result.window.reset(window);
            result.level = level;
            result.failure.clear();
            break;
        }
        result.failure = last_glfw_error();
    }
    glfwDefaultWindowHints();
    return result;
}

}  // namespace orvel
