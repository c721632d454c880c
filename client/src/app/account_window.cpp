// The account window: sign-in and registration while signed out; the password change and sign-out
// while signed in. Every form text lives in App, so closing the window or switching tabs loses nothing.
#include <string>
#include <string_view>

#include "app/controls.hpp"
#include "app/requests.hpp"
#include "app/screens.hpp"
#include "catalog/catalog.hpp"
#include "net/tasks.hpp"

namespace orvel {

namespace {

constexpr float WINDOW_WIDTH = 340.0f;
constexpr const char* SAMPLE_EMAIL = "you@example.com";
constexpr std::size_t MIN_PASSWORD_CHARS = 6;

// Passwords are measured in characters, not bytes: six Chinese characters are enough, five are not.
std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (const unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

void refuse(App& app, const char* text) { app.status_line = Status{true, text}; }

void submit_sign_in(App& app, UiContext& ui) {
    std::string email(trim(app.login_email));
    if (email.empty() || app.login_password.empty()) return refuse(app, "请输入邮箱和密码");
    start_request(app, ui,
                  [client = client_for(app), email = std::move(email), password = app.login_password,
                   file = app.account_file()]() mutable {
                      return sign_in_task(std::move(client), std::move(email), std::move(password), std::move(file));
                  });
}

void submit_registration(App& app, UiContext& ui) {
    std::string email(trim(app.reg_email));
    if (email.empty()) return refuse(app, "请输入邮箱");
    if (char_count(app.reg_password) < MIN_PASSWORD_CHARS) return refuse(app, "密码至少 6 位");
    if (app.reg_password != app.reg_password2) return refuse(app, "两次密码不一致");
    start_request(app, ui, [client = client_for(app), email = std::move(email), password = app.reg_password]() mutable {
        return register_task(std::move(client), std::move(email), std::move(password));
    });
}

// The old password is the service's to judge; only the new one's length is checked here.
void submit_password_change(App& app, UiContext& ui) {
    if (char_count(app.new_password) < MIN_PASSWORD_CHARS) return refuse(app, "新密码至少 6 位");
    start_request(app, ui,
                  [client = client_for(app), token = token_of(app), old_pw = app.old_password,
                   new_pw = app.new_password]() mutable {
                      return change_password_task(std::move(client), std::move(token), std::move(old_pw),
                                                  std::move(new_pw));
                  });
}

void draw_signed_out(App& app, UiContext& ui) {
    const Fonts& fonts = app.fonts;
    ui::space(2.0f);
    if (ui::tab_pill(fonts, "登录", !app.register_mode)) app.register_mode = false;
    ui::same_line(4.0f);
    if (ui::tab_pill(fonts, "注册", app.register_mode)) app.register_mode = true;
    ui::space(16.0f);

    // Each form has its own ID scope: both have an "邮箱" and a "密码" field.
    if (!app.register_mode) {
        ImGui::PushID("sign-in");
        ui::labelled_field(fonts, "邮箱", app.login_email, false, SAMPLE_EMAIL);
        bool go = ui::labelled_field(fonts, "密码", app.login_password, true, nullptr);
        ui::space(6.0f);
        go = ui::primary_button(fonts, "登 录") || go;
        ImGui::PopID();
        if (go) submit_sign_in(app, ui);
    } else {
        ImGui::PushID("register");
        ui::labelled_field(fonts, "邮箱", app.reg_email, false, SAMPLE_EMAIL);
        ui::labelled_field(fonts, "密码", app.reg_password, true, "至少 6 位");
        bool go = ui::labelled_field(fonts, "确认密码", app.reg_password2, true, "再输一次");
        ui::space(6.0f);
        go = ui::primary_button(fonts, "注 册") || go;
        ImGui::PopID();
        if (go) submit_registration(app, ui);
    }
}

void draw_signed_in(App& app, UiContext& ui) {
    const Fonts& fonts = app.fonts;
    ui::space(2.0f);
    ui::text(fonts, app.account->email, {16.0f, palette::text, true});
    ui::space(8.0f);
    ui::section_separator();
    ui::text(fonts, "修改密码", {15.0f, palette::text, true});
    ui::space(8.0f);

    ImGui::PushID("change-password");
    ui::labelled_field(fonts, "原密码", app.old_password, true, nullptr);
    bool go = ui::labelled_field(fonts, "新密码", app.new_password, true, "至少 6 位");
    ui::space(6.0f);
    go = ui::primary_button(fonts, "确认修改") || go;
    ImGui::PopID();
    if (go) submit_password_change(app, ui);

    ui::section_separator();
    if (ui::ghost_button(fonts, "退出登录", palette::error)) {
        start_request(app, ui, [file = app.account_file()]() mutable { return sign_out_task(std::move(file)); });
        app.show_account = false;
    }
}

}  // namespace

void draw_account_window(App& app, UiContext& ui) {
    const char* title = app.account ? "账号" : "登录 / 注册";
    const std::string id = std::string(title) + "###account";
    ui::begin_dialog(app.fonts, title, id.c_str(), &app.show_account, WINDOW_WIDTH);
    // A request started from this very frame must not unbalance the disabled scope.
    const bool busy = app.busy;
    if (busy) ImGui::BeginDisabled();
    if (app.account) {
        draw_signed_in(app, ui);
    } else {
        draw_signed_out(app, ui);
    }
    if (busy) ImGui::EndDisabled();
    ui::end_dialog();
}

}  // namespace orvel
