// What the user asked for during one frame. Screens only record it while they draw; the frame loop
// carries it out in one place (apply_intents) after every screen has drawn, so no screen sees a
// half-changed App and every state change a click causes is in intents.cpp.
#pragma once
#include "app/layer.hpp"

#include <optional>
#include <string>

#include "app/app.hpp"

namespace orvel {

struct Intents {
    enum class Account { None, SignIn, Register, ChangePassword, SignOut };

    bool back_to_wall = false;                // "← 产品墙"
    bool open_account = false;                // "账号", "登录 / 注册"
    bool open_server = false;                 // "⚙"
    std::optional<std::string> open_product;  // a card of the wall
    std::optional<std::string> buy_plan;      // a buy button (signed out, it asks to sign in first)
    bool report_paid = false;                 // "我已支付"
    bool dismiss_order = false;               // "取消订单", "完成"
    bool view_order = false;                  // "查看" on the notice of an unfinished order
    Account account = Account::None;          // the account window's buttons (or Enter in a field)
    bool save_server = false;                 // "保存并重连"
    bool retry_catalogue = false;             // "重试" on the wall's failure or the offline notice
    bool close_account = false;               // the account window's close button or Escape
    bool close_server = false;                // the server window's close button or Escape
};

void apply_intents(App& app, UiContext& ui, const Intents& intents);

}  // namespace orvel
