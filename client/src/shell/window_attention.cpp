#include "shell/window_attention.hpp"

#include <GLFW/glfw3.h>

#ifdef _WIN32
#define GLFW_EXPOSE_NATIVE_WIN32
#include <windows.h>
#include <GLFW/glfw3native.h>
#endif

namespace orvel {

bool GlfwAttention::focused() const {
    return glfwGetWindowAttrib(window_, GLFW_FOCUSED) == GLFW_TRUE &&
           glfwGetWindowAttrib(window_, GLFW_ICONIFIED) == GLFW_FALSE;
}

void GlfwAttention::request() {
#ifdef _WIN32
    // GLFW's own request flashes once; this one keeps flashing until the user comes back.
    if (HWND hwnd = glfwGetWin32Window(window_)) {
        FLASHWINFO flash{};
        flash.cbSize = sizeof flash;
        flash.hwnd = hwnd;
        flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
        flash.uCount = 0;
        flash.dwTimeout = 0;
        FlashWindowEx(&flash);
    }
#else
    glfwRequestWindowAttention(window_);
#endif
}

}  // namespace orvel
