// Which focused field lets the input method see what is typed, found through the real account and
// server windows.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "widgets/input_method_rule.hpp"
#include "files/local_files.hpp"
#include "headless_ui.hpp"
#include "temp_dir.hpp"
#include "test_shop.hpp"

namespace orvel {
namespace {

using testing::HeadlessUi;

struct Case {
    const char* what;
    std::function<bool(HeadlessUi&)> act;  // the user's steps, from the wall
    FocusedField field;  // the field ImGui has made active
    bool allowed;        // what the gate makes of keyboard_field()
    bool settle = true;  // one more frame after the steps, as the window loop draws
};

// The key goes down and ImGui takes it in one frame; nothing after it is drawn yet.
bool tab_down(HeadlessUi& h, ImGuiKeyChord mods = 0) {
    if (mods) ImGui::GetIO().AddKeyEvent(static_cast<ImGuiKey>(mods), true);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Tab, true);
    h.frame();
    return true;
}

TEST(InputMethodRule, MaskedFieldsAndNavigationToThemTurnItOffPlainFieldsAndNoFieldKeepItOn) {
    const Case cases[] = {
        {"nothing focused", [](HeadlessUi&) { return true; }, FocusedField::None, true},
        {"sign-in e-mail", [](HeadlessUi& h) { return h.click("登录 / 注册") && h.type_into("##邮箱", "a@b.c"); },
         FocusedField::Plain, true},
        {"sign-in password", [](HeadlessUi& h) { return h.click("登录 / 注册") && h.type_into("##密码", "secret"); },
         FocusedField::Masked, false},
        {"registration repeat", [](HeadlessUi& h) { return h.click("登录 / 注册") && h.click("注册") && h.type_into("##确认密码", "x"); },
         FocusedField::Masked, false},
        {"password, then e-mail", [](HeadlessUi& h) {
             return h.click("登录 / 注册") && h.type_into("##密码", "secret") && h.type_into("##邮箱", "a@b.c");
         }, FocusedField::Plain, true},
        {"password, then a click on empty space", [](HeadlessUi& h) {
             return h.click("登录 / 注册") && h.type_into("##密码", "secret") && h.click_at(ImVec2(5, 870));
         }, FocusedField::None, true},
        {"server address", [](HeadlessUi& h) { return h.click("⚙") && h.type_into("##server", "http://x"); },
         FocusedField::Plain, true},
        // The keystrokes after Tab reach the input method before the password field is active.
        {"navigation targets a masked field: off before the field is active", [](HeadlessUi& h) {
             return h.click("登录 / 注册") && h.type_into("##邮箱", "a@b.c") && tab_down(h);
         }, FocusedField::Plain, false, false},
        {"Tab from the e-mail field, settled", [](HeadlessUi& h) {
             return h.click("登录 / 注册") && h.type_into("##邮箱", "a@b.c") && (h.press(ImGuiKey_Tab), true);
         }, FocusedField::Masked, false},
        {"Tab from the password to the repeat: off throughout", [](HeadlessUi& h) {
             return h.click("登录 / 注册") && h.click("注册") && h.type_into("##密码", "x") && tab_down(h);
         }, FocusedField::Masked, false, false},
        {"Shift+Tab from the password back to the e-mail field", [](HeadlessUi& h) {
             return h.click("登录 / 注册") && h.type_into("##密码", "secret") && (h.press(ImGuiMod_Shift | ImGuiKey_Tab), true);
         }, FocusedField::Plain, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TestShop shop;
        testing::TempDir dir;
        save_server(dir / std::string(SETTINGS_FILE_NAME), shop.url());
        HeadlessUi h(dir.path());
        ASSERT_TRUE(h.settle());
        ASSERT_TRUE(c.act(h));
        if (c.settle) h.frame();
        EXPECT_EQ(focused_field(), c.field);
        EXPECT_EQ(input_method_allowed(keyboard_field()), c.allowed);
    }
}

}  // namespace
}  // namespace orvel
