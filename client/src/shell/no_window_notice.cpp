/*
 * Picks a fixed sentence for the failure, appends any detail, then shows it in a message box on
 * Windows or prints it to standard error elsewhere.
 */
#include "shell/no_window_notice.hpp"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvel {

namespace {

constexpr const char* WINDOW_TITLE = "Orvel账号";

#ifdef _WIN32
// The first call only measures and the second fills. The length is passed, so no terminator is
// counted: the window title's 11 bytes give 7 units. A failed conversion gives an empty string.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}
#endif

const char* no_window_text(NoWindowReason reason) {
    switch (reason) {
    case NoWindowReason::NoDisplay:
        return "Orvel账号无法打开窗口:无法连接到图形界面。";
    case NoWindowReason::NoOpenGL:
        return "Orvel账号无法打开窗口:这台电脑没有可用的 OpenGL 图形驱动(至少需要 OpenGL 1.1)。"
               "请安装或更新显卡驱动后再试。";
    }
    return "";
}

}  // namespace

void tell_no_window(NoWindowReason reason, const std::string& detail) {
    std::string text = no_window_text(reason);
#ifdef _WIN32
    if (!detail.empty()) text += "\n\n技术信息: " + detail;
    // Blocks until dismissed; both converted temporaries live until the call returns.
    MessageBoxW(nullptr, wide(text).c_str(), wide(WINDOW_TITLE).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
#else
    if (!detail.empty()) text += " (" + detail + ")";
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
#endif
}

}  // namespace orvel
