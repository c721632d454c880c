// Checks of the real Windows window from inside the process (run under Wine by scripts/test-windows).
// `window_checks ime`: the sign-in window is opened and its fields focused with mouse messages sent
// to the window; while the password field has focus the window has no input context, and once the
// e-mail field has it the context is back with its composition window placed at that field's caret;
// a composition left in the context when focus moves to the password field is dropped, so nothing of
// it reaches the e-mail field later.
// `window_checks one-copy`: the running copy's named mutex against other holders (below).
// Prints each finding and ends with status 0 when all hold.
#include <windows.h>
#include <imm.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "widgets/input_method_rule.hpp"
#include "widgets/ui_context.hpp"
#include "files/local_files.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "item_hooks.hpp"
#include "shell/window_shell.hpp"
#include "shell/windows_conventions.hpp"
#include "temp_dir.hpp"

namespace {

// Where each labelled item was drawn in the last frame, by the label given to ImGui.
class Places final : public orvel::ItemObserver {
public:
    void item_add(ImGuiID id, const ImRect& bb, const ImGuiLastItemData* data) override {
        rects_[id] = data ? data->Rect : bb;
    }
    void item_info(ImGuiID id, const char* label, ImGuiItemStatusFlags) override {
        if (id == 0 || !label || !rects_.count(id)) return;
        frame_[label] = rects_[id];
        const std::string shown(label, ImGui::FindRenderedTextEnd(label));
        if (!shown.empty()) frame_[shown] = rects_[id];
    }
    void next_frame() {
        last_ = std::move(frame_);
        frame_.clear();
        rects_.clear();
    }
    const ImRect* find(const std::string& label) const {
        const auto it = last_.find(label);
        return it == last_.end() ? nullptr : &it->second;
    }

private:
    std::map<ImGuiID, ImRect> rects_;
    std::map<std::string, ImRect> frame_, last_;
};

// The mouse as the system delivers it to the window: a move, then the left button down and up.
void click(HWND hwnd, ImVec2 at) {
    const LPARAM pos = MAKELPARAM(static_cast<int>(at.x), static_cast<int>(at.y));
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, pos);
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, pos);
    PostMessageW(hwnd, WM_LBUTTONUP, 0, pos);
}

// Characters in the composition of `himc` (what Pinyin shows underlined before Space commits it).
long composition_length(HIMC himc) {
    return himc ? ImmGetCompositionStringW(himc, GCS_COMPSTR, nullptr, 0) / static_cast<long>(sizeof(wchar_t)) : -1;
}

bool has_input_context(HWND hwnd) {
    HIMC himc = ImmGetContext(hwnd);
    if (!himc) return false;
    ImmReleaseContext(hwnd, himc);
    return true;
}

struct Step {
    const char* what;
    std::function<bool()> ready;   // polled each frame
    std::function<bool()> check;   // once ready; false is a failed check
    std::function<void()> then;    // the next user action
};

int failures = 0;

// The frame loop ends the process without unwinding, so the checks end it the same way.
[[noreturn]] void finish(const std::filesystem::path& files_dir, int status) {
    std::fflush(stdout);
    std::error_code ignored;
    std::filesystem::remove_all(files_dir, ignored);
    std::_Exit(status);
}

void report(bool ok, const char* what) {
    std::printf("window_checks: %s %s\n", ok ? "ok  " : "FAIL", what);
    std::fflush(stdout);
    if (!ok) ++failures;
}

int run_ime_check() {
    orvel::testing::TempDir dir;
    orvel::save_server(dir / std::string(orvel::SETTINGS_FILE_NAME), "http://127.0.0.1:1");
    auto places = std::make_shared<Places>();
    HWND hwnd = nullptr;
    std::size_t step = 0;
    int frames = 0;
    int waited = 0;
    HIMC held = nullptr;
    int frames_since_commit = 0;
    orvel::App* app = nullptr;

    const auto center = [&](const char* label) { return places->find(label)->GetCenter(); };
    const std::vector<Step> steps = {
        {"the window starts with an input context",
         [&] { return places->find("登录 / 注册") != nullptr; },
         [&] { return has_input_context(hwnd); },
         [&] { click(hwnd, center("登录 / 注册")); }},
        {"the sign-in window opens with its fields",
         [&] { return places->find("##密码") && places->find("##邮箱"); },
         [&] { return true; },
         [&] { click(hwnd, center("##密码")); }},
        {"focus in the password field takes the input context away",
         [&] { return orvel::focused_field() == orvel::FocusedField::Masked; },
         [&] { return !has_input_context(hwnd); },
         [&] { click(hwnd, center("##邮箱")); }},
        {"focus in the e-mail field gives it back, composition window at the caret",
         [&] { return orvel::focused_field() == orvel::FocusedField::Plain; },
         [&] {
             HIMC himc = ImmGetContext(hwnd);
             if (!himc) return false;
             COMPOSITIONFORM form{};
             const bool got = ImmGetCompositionWindow(himc, &form);
             ImmReleaseContext(hwnd, himc);
             const ImGuiPlatformImeData& ime = GImGui->PlatformImeData;
             std::printf("window_checks: composition window at (%ld, %ld), style %lu; caret at (%.0f, %.0f)\n",
                         form.ptCurrentPos.x, form.ptCurrentPos.y, form.dwStyle, ime.InputPos.x, ime.InputPos.y);
             const ImRect* field = places->find("##邮箱");
             return got && (form.dwStyle & CFS_FORCE_POSITION) &&
                    std::abs(form.ptCurrentPos.x - static_cast<long>(ime.InputPos.x)) <= 1 &&
                    std::abs(form.ptCurrentPos.y - static_cast<long>(ime.InputPos.y)) <= 1 && field &&
                    field->Contains(ImVec2(static_cast<float>(form.ptCurrentPos.x) + 2, static_cast<float>(form.ptCurrentPos.y) + 2));
         },
         [&] { click(hwnd, center("##密码")); }},
        {"back in the password field it is taken away again",
         [&] { return orvel::focused_field() == orvel::FocusedField::Masked; },
         [&] { return !has_input_context(hwnd); },
         [&] { click(hwnd, center("##邮箱")); }},
        // What Pinyin holds after the first letters typed behind Tab, set on the window's context.
        {"in the e-mail field, a composition is set on the window's context",
         [&] { return orvel::focused_field() == orvel::FocusedField::Plain; },
         [&] {
             held = ImmGetContext(hwnd);
             if (!held) return false;
             ImmReleaseContext(hwnd, held);  // the window's default context: it stays valid
             wchar_t letters[] = L"mima";
             const bool set = ImmSetCompositionStringW(held, SCS_SETSTR, letters, sizeof letters - sizeof(wchar_t), nullptr, 0);
             std::printf("window_checks: composition set: %s, %ld characters\n", set ? "yes" : "no", composition_length(held));
             return set && composition_length(held) == 4;
         },
         // A click, not Tab: Wine's input method takes keys while it holds a composition.
         [&] { click(hwnd, center("##密码")); }},
        {"focus in the password field leaves no composition in the context",
         [&] { return orvel::focused_field() == orvel::FocusedField::Masked; },
         [&] {
             std::printf("window_checks: composition after the move: %ld characters\n", composition_length(held));
             return !has_input_context(hwnd) && composition_length(held) == 0;
         },
         [&] { click(hwnd, center("##邮箱")); }},
        {"back in the e-mail field the context holds no composition",
         [&] { return orvel::focused_field() == orvel::FocusedField::Plain; },
         [&] {
             HIMC himc = ImmGetContext(hwnd);
             const long length = composition_length(himc);
             // What Space or Enter does in Pinyin: commit the composition into the field.
             if (himc) ImmNotifyIME(himc, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
             if (himc) ImmReleaseContext(hwnd, himc);
             return himc && length == 0;
         },
         [&] { frames_since_commit = 0; }},
        {"and a commit there puts nothing into the e-mail field",
         [&] { return ++frames_since_commit > 10; },
         [&] {
             std::printf("window_checks: e-mail field holds %zu bytes\n", app->forms.login_email.size());
             return app->forms.login_email.empty();
         },
         [] {}},
    };

    orvel::FrameHooks hooks;
    hooks.after_frame = [&](orvel::App& running, orvel::UiContext& ui) {
        app = &running;
        if (frames++ == 0) {
            hwnd = glfwGetWin32Window(glfwGetCurrentContext());
            orvel::set_item_observer(places.get());
        }
        places->next_frame();
        ui.request_repaint_after(std::chrono::milliseconds(30));  // keep frames coming
        if (frames < 5) return true;
        const Step& s = steps[step];
        if (s.ready()) {
            report(s.check(), s.what);
            s.then();
            waited = 0;
            if (++step == steps.size()) {
                orvel::set_item_observer(nullptr);
                finish(dir.path(), failures == 0 ? 0 : 1);
            }
        } else if (++waited > 300) {
            report(false, s.what);
            std::printf("window_checks: gave up waiting\n");
            finish(dir.path(), 1);
        }
        return true;
    };
    orvel::run_window(dir.path(), hooks);
    return 1;  // the window closed before the checks ended
}

// A copy of orvel-client.exe (beside this program) in a folder of its own, pointed at a port
// where nothing listens, started and ended by the check.
class ClientCopy {
public:
    ClientCopy() {
        wchar_t own[MAX_PATH];
        GetModuleFileNameW(nullptr, own, MAX_PATH);
        exe_ = dir_.path() / "orvel-client.exe";
        std::filesystem::copy_file(std::filesystem::path(own).parent_path() / "orvel-client.exe", exe_);
        orvel::save_server(dir_ / std::string(orvel::SETTINGS_FILE_NAME), "http://127.0.0.1:1");
    }
    ~ClientCopy() { stop_all(); }
    ClientCopy(const ClientCopy&) = delete;
    ClientCopy& operator=(const ClientCopy&) = delete;

    // Starts one more process of it; its index.
    std::size_t start() {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION p{};
        std::wstring command = L"\"" + exe_.wstring() + L"\"";
        if (!CreateProcessW(exe_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, dir_.path().c_str(), &startup, &p)) {
            std::printf("window_checks: the client did not start (error %lu)\n", GetLastError());
            std::fflush(stdout);
            std::_Exit(1);
        }
        started_.push_back(p);
        return started_.size() - 1;
    }
    // Milliseconds until process `i` shows a window, or nothing within `limit_ms`.
    std::optional<DWORD> window_shown(std::size_t i, DWORD limit_ms) const {
        const DWORD t0 = GetTickCount();
        while (GetTickCount() - t0 < limit_ms) {
            if (visible_window_of(started_[i].dwProcessId)) return GetTickCount() - t0;
            Sleep(50);
        }
        return std::nullopt;
    }
    // The exit status of process `i` once it ends, or nothing within `limit_ms`.
    std::optional<DWORD> ended(std::size_t i, DWORD limit_ms) const {
        if (WaitForSingleObject(started_[i].hProcess, limit_ms) != WAIT_OBJECT_0) return std::nullopt;
        DWORD status = 0;
        GetExitCodeProcess(started_[i].hProcess, &status);
        return status;
    }
    void stop_all() {
        for (PROCESS_INFORMATION& p : started_) {
            TerminateProcess(p.hProcess, 0);
            WaitForSingleObject(p.hProcess, 5000);
            CloseHandle(p.hProcess);
            CloseHandle(p.hThread);
        }
        started_.clear();
    }

private:
    static bool visible_window_of(DWORD pid) {
        struct Search { DWORD pid; bool found; } search{pid, false};
        EnumWindows([](HWND w, LPARAM at) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(at);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == s.pid && IsWindowVisible(w)) s.found = true;
            return !s.found;
        }, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    orvel::testing::TempDir dir_;
    std::filesystem::path exe_;
    std::vector<PROCESS_INFORMATION> started_;
};

// A named mutex held by this process, as any other program of the session could hold it.
struct HeldMutex {
    explicit HeldMutex(const std::wstring& name) : handle(CreateMutexW(nullptr, TRUE, name.c_str())) {}
    ~HeldMutex() { if (handle) CloseHandle(handle); }
    HeldMutex(const HeldMutex&) = delete;
    HeldMutex& operator=(const HeldMutex&) = delete;
    HANDLE handle;
};

// `window_checks one-copy`: another program holding the name the client used before it carried the
// user's SID does not keep it from starting; one holding the new name without being a copy (no
// window) delays the start by the 5 s a copy has to show its window, no more; a real second start
// still ends at once and leaves the first copy alone.
int run_one_copy_check() {
    const std::wstring name = orvel::instance_mutex_name();
    std::wprintf(L"window_checks: the client's mutex is %ls\n", name.c_str());
    report(name.rfind(L"Local\\Orvel.Client.Running.S-1-", 0) == 0, "the mutex name carries the user's SID");
    {
        const HeldMutex foreign(L"Local\\Orvel.Client.Running");
        ClientCopy client;
        const auto shown = client.window_shown(client.start(), 30000);
        if (shown) std::printf("window_checks: window after %lu ms\n", *shown);
        report(foreign.handle && shown && *shown < 4000, "a program holding the old name does not stop the client");
    }
    {
        const HeldMutex squatter(name);
        ClientCopy client;
        const auto shown = client.window_shown(client.start(), 30000);
        if (shown) std::printf("window_checks: window after %lu ms\n", *shown);
        report(squatter.handle && shown && *shown >= 4500,
               "a holder of the client's own name that shows no window: the client starts after waiting 5 s");
    }
    {
        ClientCopy client;
        const std::size_t first = client.start();
        const auto shown = client.window_shown(first, 30000);
        report(shown.has_value(), "the first copy shows its window");
        const std::size_t second = client.start();
        const auto status = client.ended(second, 4000);
        if (status) std::printf("window_checks: the second start ended with status %lu\n", *status);
        report(status && *status == 0 && !client.ended(first, 0), "a second start ends at once and the first copy runs on");
        client.stop_all();
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "ime") return run_ime_check();
    if (argc == 2 && std::string(argv[1]) == "one-copy") return run_one_copy_check();
    std::fprintf(stderr, "usage: window_checks ime | one-copy\n");
    return 2;
}
