// Applying the answer of a user request to App (the order's own answers go to the order session
// first, which hands on what is not about the order).
#pragma once
#include "app/layer.hpp"

#include "app/app.hpp"

namespace orvel {

// What the status line says after "退出登录", by what became of the account file: signed out in
// this run in every case, but the user hears whether the sign-in is still on the disk.
inline constexpr const char* SIGNED_OUT_TEXT = "已退出登录";
inline constexpr const char* SIGN_OUT_OWED_TEXT = "已退出登录,但账号文件被其他程序占用,下次启动时再删除";
inline constexpr const char* SIGN_OUT_KEPT_TEXT = "已退出登录,但账号文件无法删除,下次启动仍会登录";

void apply_message(App& app, Msg msg);

}  // namespace orvel
