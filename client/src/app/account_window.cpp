#include "app/controls.hpp"
#include "app/screens.hpp"

namespace orvel {

void draw_account_window(App& app, UiContext&) {
    const char* title = app.account ? "账号" : "登录 / 注册";
    const std::string id = std::string(title) + "###account";
    ui::begin_dialog(app.fonts, title, id.c_str(), &app.show_account, 340.0f);
    ui::end_dialog();
}

}  // namespace orvel
