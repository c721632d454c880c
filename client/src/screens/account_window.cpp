// The account window: sign-in and registration while signed out; the password change and sign-out
// while signed in. Every form text lives in App, so closing the window or switching tabs loses nothing.
#include <string>

#include "widgets/controls.hpp"
#include "widgets/keyboard.hpp"
#include "screens/screens.hpp"

namespace orvel {

namespace {

// The width is in points, not pixels. It is passed to the dialog and applies to both the signed-in
// and signed-out layouts.
constexpr Pt WINDOW_WIDTH = 340_pt;
constexpr const char* SAMPLE_EMAIL = "you@example.com";
// Runs again each frame. A pressed tab changes `register_mode` before the code below reads it, so
// the second pill and the form already follow the new tab in the same frame; only the pill drawn
// earlier still shows the old state.
void draw_signed_out(const Fonts& fonts, Forms& forms, Intents& intents) {
    ui::space(2_pt);
    // The window opens with the focus on its selected tab.
    if (!forms.register_mode) ui::focus_next_on_window_open();
    if (ui::tab_pill(fonts, "登录", !forms.register_mode)) forms.register_mode = false;
    ui::same_line(4_pt);
    if (forms.register_mode) ui::focus_next_on_window_open();
    if (ui::tab_pill(fonts, "注册", forms.register_mode)) forms.register_mode = true;
    ui::space(16_pt);

    // Each form has its own ID scope: both have an "邮箱" and a "密码" field.
    if (!forms.register_mode) {
        bool go = false;
        {
            const ui::IdScope id("sign-in");
            ui::labelled_field(fonts, "邮箱", forms.login_email, false, SAMPLE_EMAIL);
            go = ui::labelled_field(fonts, "密码", forms.login_password, true, nullptr);
            ui::space(6_pt);
            // The button stands left of `||` so that it is drawn each frame. With `go` first,
            // pressing Enter in the password field would short-circuit the call and the button
            // would be missing for that frame.
            go = ui::primary_button(fonts, "登 录") || go;
        }
        // Only the wish is recorded here; the field texts are not checked in this window, so blank
        // input is passed on like any other.
        if (go) intents.account = Intents::Account::SignIn;
    } else {
        bool go = false;
        {
            const ui::IdScope id("register");
            ui::labelled_field(fonts, "邮箱", forms.reg_email, false, SAMPLE_EMAIL);
            ui::labelled_field(fonts, "密码", forms.reg_password, true, "至少 6 位");
            // `go` takes its first value from the last field alone, so Enter submits from the
            // confirmation but not from the two fields above it.
            go = ui::labelled_field(fonts, "确认密码", forms.reg_password2, true, "再输一次");
            ui::space(6_pt);
            go = ui::primary_button(fonts, "注 册") || go;
        }
        if (go) intents.account = Intents::Account::Register;
    }
}

// The account and its orders are only read here; the password texts are edited in place in
// `forms`.
void draw_signed_in(const Fonts& fonts, Forms& forms, const Account& account, const std::vector<OrderRecord>& orders,
                    Intents& intents) {
    ui::space(2_pt);
    ui::text(fonts, account.email, {text_size::account_email, palette::text, true});
    ui::space(8_pt);
    ui::section_separator();
    draw_my_orders(fonts, orders);
    ui::section_separator();
    ui::text(fonts, "修改密码", {text_size::body, palette::text, true});
    ui::space(8_pt);

    bool go = false;
    {
        const ui::IdScope id("change-password");
        // Must come directly before the old-password field, as it gives the focus to the next
        // widget drawn.
        ui::focus_next_on_window_open();
        ui::labelled_field(fonts, "原密码", forms.old_password, true, nullptr);
        go = ui::labelled_field(fonts, "新密码", forms.new_password, true, "至少 6 位");
        ui::space(6_pt);
        go = ui::primary_button(fonts, "确认修改") || go;
    }
    if (go) intents.account = Intents::Account::ChangePassword;

    ui::section_separator();
    // Comes after the password change, so if both were asked for in one frame, signing out would
    // win.
    if (ui::ghost_button(fonts, "退出登录", palette::error)) intents.account = Intents::Account::SignOut;
}

}  // namespace

void draw_account_window(const Fonts& fonts, Forms& forms, const std::optional<Account>& account,
                         const std::vector<OrderRecord>& orders, bool busy, bool* open, Intents& intents) {
    const char* title = account ? "账号" : "登录 / 注册";
    // Dear ImGui derives a window's ID from the part after `###`, so the dialog stays the same
    // window when its visible title changes on signing in or out.
    const std::string id = std::string(title) + "###account";
    const ui::Dialog dialog(fonts, title, id.c_str(), open, WINDOW_WIDTH);
    // Declared after the dialog and so ended before it: the forms lock while a request runs, yet
    // the dialog's own close button stays usable.
    const ui::DisabledScope disabled(busy);
    if (account) {
        draw_signed_in(fonts, forms, *account, orders, intents);
    } else {
        draw_signed_out(fonts, forms, intents);
    }
}

}  // namespace orvel
