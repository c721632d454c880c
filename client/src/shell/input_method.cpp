#include "shell/input_method.hpp"

#ifdef _WIN32
#include <windows.h>
#include <imm.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#endif

namespace orvel {

InputMethodGate::InputMethodGate(GLFWwindow* window) : window_(window) {}

InputMethodGate::~InputMethodGate() { set_allowed(true); }

void InputMethodGate::follow(FocusedField field) { set_allowed(input_method_allowed(field)); }

void InputMethodGate::set_allowed(bool allowed) {
    if (allowed == allowed_) return;
    allowed_ = allowed;
#ifdef _WIN32
    // No context: keystrokes reach the window directly and no composition or candidate window opens.
    // IACE_DEFAULT gives back the window's default context, with the user's input method state.
    if (HWND hwnd = glfwGetWin32Window(window_)) ImmAssociateContextEx(hwnd, nullptr, allowed ? IACE_DEFAULT : 0);
#else
    (void)window_;
#endif
}

}  // namespace orvel
