#include "app/intents.hpp"

#include <string_view>

#include "config.hpp"
#include "app/catalogue_load.hpp"
#include "files/local_files.hpp"
#include "net/tasks.hpp"

namespace orvel {

namespace {

constexpr const char* SIGN_IN_HINT = "购买前请先登录 / 注册账号";
constexpr std::size_t MIN_PASSWORD_CHARS = 6;

// Passwords are measured in characters, not bytes: six Chinese characters are enough, five are not.
std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so each character counts once,
    // at its lead byte: six Chinese characters take 18 bytes and give 6.
    for (const unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Returns void so that a caller can show the text and leave in one statement, before any request
// starts.
void refuse(App& app, const char* text) { app.foreground.status_line = Status{true, text}; }

void sign_in(App& app, UiContext& ui) {
    // Only the email is trimmed; spaces in a password are part of it.
    std::string email(trim(app.forms.login_email));
    if (email.empty() || app.forms.login_password.empty()) return refuse(app, "请输入邮箱和密码");
    start_request(app.foreground, ui,
                  [client = app.connection.access().client(), email = std::move(email),
                   password = app.forms.login_password, file = app.res.account_file()]() mutable {
                      // The lambda is mutable so these moves really empty its captures; it is
                      // therefore good for one run.
                      return sign_in_task(std::move(client), std::move(email), std::move(password), std::move(file));
                  });
}

void register_account(App& app, UiContext& ui) {
    std::string email(trim(app.forms.reg_email));
    if (email.empty()) return refuse(app, "请输入邮箱");
    if (char_count(app.forms.reg_password) < MIN_PASSWORD_CHARS) return refuse(app, "密码至少 6 位");
    if (app.forms.reg_password != app.forms.reg_password2) return refuse(app, "两次密码不一致");
    start_request(app.foreground, ui,
                  [client = app.connection.access().client(), email = std::move(email),
                   password = app.forms.reg_password]() mutable {
                      return register_task(std::move(client), std::move(email), std::move(password));
                  });
}

// The old password is the service's to judge; only the new one's length is checked here.
void change_password(App& app, UiContext& ui) {
    if (char_count(app.forms.new_password) < MIN_PASSWORD_CHARS) return refuse(app, "新密码至少 6 位");
    const ServiceAccess service = app.connection.access();
    start_request(app.foreground, ui,
                  [client = service.client(), token = service.token, old_pw = app.forms.old_password,
                   new_pw = app.forms.new_password]() mutable {
                      return change_password_task(std::move(client), std::move(token), std::move(old_pw),
                                                  std::move(new_pw));
                  });
}

void sign_out(App& app, UiContext& ui) {
    start_request(app.foreground, ui, [file = app.res.account_file()]() mutable { return sign_out_task(std::move(file)); });
    app.nav.show_account = false;  // the window closes in the same frame
}

void save_server(App& app) {
    std::string address(trim(app.forms.server_input));
    if (address.empty()) address = DEFAULT_SERVER;
    app.connection.server = address;
    orvel::save_server(app.res.settings_file(), address);
    // The order on screen, its checks and the list's belong to the shop just left: the order stays
    // unfinished in the file and comes back when that shop is chosen again; this one's comes back now.
    app.order.dismiss(app.foreground.status_line);
    app.history.want_resume();
    forget_catalogue(app);
    show_kept_wall(app);
    app.foreground.status_line = Status{false, "服务器已设为 " + address};
}

}  // namespace

void apply_intents(App& app, UiContext& ui, const Intents& intents) {
    if (intents.close_account) app.nav.show_account = false;
    if (intents.close_server) app.nav.show_server = false;
    if (intents.open_account) app.nav.show_account = true;
    if (intents.open_server) app.nav.show_server = true;
    // Leaving a page, or opening one, ends its order.
    if (intents.back_to_wall) {
        app.nav.selected.reset();
        app.order.dismiss(app.foreground.status_line);
    }
    if (intents.open_product) {
        app.nav.selected = intents.open_product;
        app.order.dismiss(app.foreground.status_line);
    }
    if (intents.dismiss_order) {
        app.history.dismissed(app.order);
        app.order.dismiss(app.foreground.status_line);
    }
    // The order's own page, where its panel is; the order goes on.
    if (intents.view_order && app.order.order()) app.nav.selected = app.order.product();
    if (intents.report_paid) app.order.report_paid(app.foreground, ui, app.connection.access());
    if (intents.buy_plan && app.nav.selected && app.connection.account) {
        app.order.start(app.foreground, ui, app.connection.access(), *app.nav.selected, *intents.buy_plan);
    } else if (intents.buy_plan) {
        app.nav.show_account = true;
        app.foreground.status_line = Status{false, SIGN_IN_HINT};
    }
    switch (intents.account) {
        case Intents::Account::None: break;
        case Intents::Account::SignIn: sign_in(app, ui); break;
        case Intents::Account::Register: register_account(app, ui); break;
        case Intents::Account::ChangePassword: change_password(app, ui); break;
        case Intents::Account::SignOut: sign_out(app, ui); break;
    }
    if (intents.save_server) save_server(app);
    if (intents.retry_catalogue) retry_catalogue(app, ui);
}

}  // namespace orvel
