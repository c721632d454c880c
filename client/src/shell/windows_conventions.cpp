#include "shell/windows_conventions.hpp"

#include <GLFW/glfw3.h>

#ifdef _WIN32
#include <windows.h>
#include <dwmapi.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#endif

namespace orvel {

#ifdef _WIN32

namespace {

// "Local\" puts the mutex in the session's namespace: one copy per signed-in user session, while
// another user on the same PC (fast user switching, remote desktop) runs their own. The installer
// asks for the same name to see whether a copy runs.
constexpr wchar_t INSTANCE_MUTEX[] = L"Local\\Orvel.Client.Running";
// The property that marks the main window, found by a later start among the desktop's windows.
constexpr wchar_t MAIN_WINDOW_MARK[] = L"Orvel.Client.MainWindow";

// The immersive dark mode attribute: 20 since Windows 10 20H1, 19 on the builds before it.
constexpr DWORD DARK_MODE_ATTRIBUTE = 20;
constexpr DWORD DARK_MODE_ATTRIBUTE_BEFORE_20H1 = 19;

BOOL CALLBACK find_marked(HWND window, LPARAM found) {
    if (!GetPropW(window, MAIN_WINDOW_MARK)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

HWND marked_main_window() {
    HWND found = nullptr;
    EnumWindows(find_marked, reinterpret_cast<LPARAM>(&found));
    return found;
}

void use_dark_title_bar(HWND window) {
    const BOOL dark = TRUE;
    if (FAILED(DwmSetWindowAttribute(window, DARK_MODE_ATTRIBUTE, &dark, sizeof dark))) {
        // Older builds know the attribute by its earlier number; where neither exists the title
        // bar simply stays as the system draws it.
        DwmSetWindowAttribute(window, DARK_MODE_ATTRIBUTE_BEFORE_20H1, &dark, sizeof dark);
    }
}

}  // namespace

SingleInstance::SingleInstance() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, INSTANCE_MUTEX);
    // A mutex that cannot be made at all must not keep the user out of the program.
    first_ = !(mutex && GetLastError() == ERROR_ALREADY_EXISTS);
    mutex_ = mutex;
}

SingleInstance::~SingleInstance() {
    if (mutex_) CloseHandle(static_cast<HANDLE>(mutex_));
}

void show_running_copy() {
    // The first copy may still be loading its fonts before it opens the window.
    constexpr int ATTEMPTS = 50;
    constexpr DWORD PAUSE_MS = 100;
    for (int i = 0; i < ATTEMPTS; ++i) {
        if (HWND window = marked_main_window()) {
            if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
            // This process was just started by the user, so Windows lets it hand the foreground on.
            SetForegroundWindow(window);
            return;
        }
        Sleep(PAUSE_MS);
    }
}

void show_main_window(GLFWwindow* window) {
    HWND native = glfwGetWin32Window(window);
    // Set before the window is first shown: Windows 10 draws a visible title bar anew only when
    // the window is next activated.
    use_dark_title_bar(native);
    SetPropW(native, MAIN_WINDOW_MARK, native);
    glfwShowWindow(window);
}

#else

SingleInstance::SingleInstance() = default;
SingleInstance::~SingleInstance() = default;

void show_running_copy() {}

void show_main_window(GLFWwindow* window) { glfwShowWindow(window); }

#endif

}  // namespace orvel
