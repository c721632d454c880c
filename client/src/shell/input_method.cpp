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

#ifdef _WIN32
namespace {

// Drops what the input method holds in its composition. Letters typed between Tab and the frame
// that switches it off are the password's: left in the window's context they would come back
// with it in the next plain field, and Space or Enter there would commit them into that field.
void cancel_composition(HWND hwnd) {
    HIMC himc = ImmGetContext(hwnd);
    if (!himc) return;
    ImmNotifyIME(himc, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
    ImmReleaseContext(hwnd, himc);
}

}  // namespace
#endif

void InputMethodGate::set_allowed(bool allowed) {
    if (allowed == allowed_) return;
    allowed_ = allowed;
#ifdef _WIN32
    // No context: keystrokes reach the window directly and no composition or candidate window opens.
    // IACE_DEFAULT gives back the window's default context, with the user's input method state.
    HWND hwnd = glfwGetWin32Window(window_);
    if (!hwnd) return;
    if (!allowed) cancel_composition(hwnd);
    ImmAssociateContextEx(hwnd, nullptr, allowed ? IACE_DEFAULT : 0);
    // And once more on the way back, for whatever reached the default context meanwhile.
    if (allowed) cancel_composition(hwnd);
#else
    (void)window_;
#endif
}

}  // namespace orvel
