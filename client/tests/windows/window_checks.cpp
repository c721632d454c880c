// Checks of the real Windows window from inside the process (run under Wine by scripts/test-windows).
// `window_checks ime`: the sign-in window is opened and its fields focused with mouse messages sent
// to the window; while the password field has focus the window has no input context, and once the
// e-mail field has it the context is back with its composition window placed at that field's caret.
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
         [] {}},
    };

    orvel::FrameHooks hooks;
    hooks.after_frame = [&](orvel::App&, orvel::UiContext& ui) {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "ime") return run_ime_check();
    std::fprintf(stderr, "usage: window_checks ime\n");
    return 2;
}
