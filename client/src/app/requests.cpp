#include "app/requests.hpp"

#include <chrono>
#include <variant>

#include "files/local_files.hpp"

namespace orvel {

namespace {

// One handler per message kind, chosen by exact type: a kind without its handler does not compile.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

}  // namespace

void apply_message(App& app, Msg msg) {
    std::optional<Status>& status_line = app.foreground.status_line;
    std::visit(Overloaded{
                   [&](Msg::Status& m) { status_line = std::move(m); },
                   // The catalogue answers into a slot of its own (catalogue_load.cpp).
                   [](Msg::Catalog&) {},
                   [&](Msg::Registered&) {
                       app.forms.register_mode = false;
                       app.forms.login_email = app.forms.reg_email;
                       app.forms.reg_password.clear();
                       app.forms.reg_password2.clear();
                       status_line = Status{false, "注册成功,请用它登录"};
                   },
                   [&](Msg::LoggedIn& m) {
                       app.connection.account = std::move(m.account);
                       app.history.want_resume();
                       app.nav.show_account = false;
                       app.forms.login_password.clear();
                       status_line = Status{false, "已登录"};
                   },
                   // The order's requests and checks answer to the order session, which keeps these.
                   [](Msg::OrderCreated&) {},
                   [](Msg::OrderStatus&) {},
                   [&](Msg::LoggedOut& m) {
                       app.connection.account.reset();
                       app.order.dismiss(status_line);
                       switch (m.file) {
                           case SignOut::Done: status_line = Status{false, SIGNED_OUT_TEXT}; break;
                           case SignOut::Owed: status_line = Status{true, SIGN_OUT_OWED_TEXT}; break;
                           case SignOut::Kept: status_line = Status{true, SIGN_OUT_KEPT_TEXT}; break;
                       }
                   },
                   [&](Msg::LoginExpired&) {
                       // The sign-in form offers the account that just ran out, so signing in
                       // again is only the password away.
                       if (app.connection.account) app.forms.login_email = app.connection.account->email;
                       app.connection.account.reset();
                       // The window thread does not wait out a program holding the file: one
                       // try, then its token is emptied where it stands, or the next start ends
                       // the sign-in. The expiry is the news here, not the file.
                       delete_account(app.res.account_file(), std::chrono::milliseconds{0});
                       // Nobody is signed in to pay or follow the order now: its panel and the
                       // notice go. It stays unfinished in the file and comes back at the next
                       // sign-in.
                       app.order.dismiss(status_line);
                       status_line = Status{true, "登录已过期,请重新登录"};
                   },
               },
               msg.kind);
}

}  // namespace orvel
