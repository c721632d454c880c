#include "shell/windows_conventions.hpp"

#include <GLFW/glfw3.h>

#ifdef _WIN32
#include <windows.h>
#include <dwmapi.h>
#include <sddl.h>

#include <vector>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#endif

namespace orvel {

#ifdef _WIN32

namespace {

// "Local\" puts the mutex in the session's namespace; the user's SID after the prefix keeps out
// every other account's process in the same session (one started with "run as", a service's
// helper), which could otherwise take the name first and keep this user's program from starting.
// The installer builds the same name to see whether a copy runs.
constexpr wchar_t INSTANCE_MUTEX_PREFIX[] = L"Local\\Orvel.Client.Running.";
// The property that marks the main window, found by a later start among the desktop's windows.
constexpr wchar_t MAIN_WINDOW_MARK[] = L"Orvel.Client.MainWindow";

// The immersive dark mode attribute: 20 since Windows 10 20H1, 19 on the builds before it.
constexpr DWORD DARK_MODE_ATTRIBUTE = 20;
constexpr DWORD DARK_MODE_ATTRIBUTE_BEFORE_20H1 = 19;

// The SID of the user `process` runs as, in its S-1-5-21-… form; empty when it cannot be read.
std::wstring user_sid(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    std::wstring text;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    wchar_t* sid = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    CloseHandle(token);
    return text;
}

// Only the running copy's own windows count, not those of another account's copy on the same
// desktop (started with "run as").
bool runs_as_this_user(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    const std::wstring sid = user_sid(process);
    CloseHandle(process);
    return !sid.empty() && sid == user_sid(GetCurrentProcess());
}

BOOL CALLBACK find_marked(HWND window, LPARAM found) {
    if (!GetPropW(window, MAIN_WINDOW_MARK) || !runs_as_this_user(window)) return TRUE;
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

std::wstring instance_mutex_name() {
    const std::wstring sid = user_sid(GetCurrentProcess());
    return sid.empty() ? std::wstring() : INSTANCE_MUTEX_PREFIX + sid;
}

SingleInstance::SingleInstance() {
    // Without the user's SID there is no name only this user's copies share: every start counts as
    // the first, as when the mutex cannot be made at all, so nothing keeps the user out.
    const std::wstring name = instance_mutex_name();
    if (name.empty()) return;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    first_ = !(mutex && GetLastError() == ERROR_ALREADY_EXISTS);
    mutex_ = mutex;
}

SingleInstance::~SingleInstance() {
    if (mutex_) CloseHandle(static_cast<HANDLE>(mutex_));
}

bool show_running_copy() {
    // The first copy may still be loading its fonts before it opens the window.
    constexpr int ATTEMPTS = 50;
    constexpr DWORD PAUSE_MS = 100;
    for (int i = 0; i < ATTEMPTS; ++i) {
        if (HWND window = marked_main_window()) {
            if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
            // This process was just started by the user, so Windows lets it hand the foreground on.
            SetForegroundWindow(window);
            return true;
        }
        Sleep(PAUSE_MS);
    }
    return false;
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

bool show_running_copy() { return false; }

void show_main_window(GLFWwindow* window) { glfwShowWindow(window); }

#endif

}  // namespace orvel
