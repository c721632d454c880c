#include <algorithm>
#include <cmath>

#include "widgets/controls.hpp"
#include "widgets/keyboard.hpp"
#include "widgets/right_row.hpp"
#include "widgets/scopes.hpp"
#include "screens/screens.hpp"

namespace orvel {

namespace {

// Moves the cursor so an item `height` high sits vertically centred in the row.
void centre_in_row(float row_top, Pt height) {
    ImGui::SetCursorPosY(row_top + (px(MIN_WIDGET_HEIGHT) - px(height)) / 2.0f);
}

}  // namespace

float draw_top_bar(const Resources& res, const Connection& connection, const Navigation& nav, Intents& intents) {
    ui::begin_area("topbar", px(18_pt, 11_pt), ImGuiChildFlags_AutoResizeY, ImGuiWindowFlags_NoScrollbar);
    ui::describe_item({.role = ItemRole::Panel, .value = "顶栏"});
    const Fonts& fonts = res.fonts;
    const float row_top = ImGui::GetCursorPosY();

    // Left: logo, title, and the way back while a product is open.
    centre_in_row(row_top, 24_pt);
    if (res.logo) ImGui::Image(res.logo->ref(), px(24_pt, 24_pt));
    else ImGui::Dummy(px(24_pt, 24_pt));
    ui::same_line(6_pt);
    centre_in_row(row_top, text_size::brand);
    ui::text(fonts, "Orvel账号", {text_size::brand, palette::text, true});
    if (nav.selected) {
        ui::same_line(10_pt);
        centre_in_row(row_top, MIN_WIDGET_HEIGHT);
        if (ui::ghost_button(fonts, "← 产品墙")) intents.back_to_wall = true;
        // The same from the keyboard, unless a dialog is open: there Escape closes the dialog.
        if (!nav.show_account && !nav.show_server && ui::back_pressed()) intents.back_to_wall = true;
    }
    const float left_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;

    // Right: the signed-in mark, email and "账号" (or "登录 / 注册"), then the gear, ending at the
    // right margin.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float widget_h = px(MIN_WIDGET_HEIGHT);
    const ImVec2 mark = px(9_pt, 14_pt);
    // One identity for both account buttons: focus that went into the account window comes back
    // to this place after signing in or out.
    const char* account_label = connection.account ? "账号###account" : "登录 / 注册###account";
    ui::RightAlignedRow right(row_top, widget_h);
    float email_w = 0.0f;
    if (connection.account) {
        email_w = ui::text_size_of(fonts, connection.account->email, {text_size::caption}).x;
        right.add(mark.x, mark.y);
        right.add(email_w, px(text_size::caption), spacing);
        right.add(ui::button_width(fonts, account_label), widget_h, spacing + px(2_pt));
    } else {
        right.add(ui::button_width(fonts, account_label), widget_h);
    }
    right.add(ui::button_width(fonts, "⚙"), widget_h, spacing + px(4_pt));
    right.start(ImGui::GetWindowWidth() - px(18_pt), left_end + spacing);

    if (connection.account) {
        right.place();
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::InvisibleButton("##signed-in", mark, ImGuiButtonFlags_None);
        ImGui::GetWindowDrawList()->AddCircleFilled(p + mark / 2.0f, px(4_pt), rgb(palette::accent));
        // Painted into its own box: text items on a row that holds a button would follow the
        // button's baseline, not the row's centre.
        const ui::TextStyle email_style{text_size::caption, palette::text_secondary};
        right.place();
        const ImVec2 e = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(email_w, px(text_size::caption)));
        ui::paint_text(fonts, ImGui::GetWindowDrawList(), e + ImVec2(0.0f, px(text_size::caption)), connection.account->email, email_style);
        ui::note_item(0, connection.account->email);
        right.place();
        if (ui::ghost_button(fonts, account_label)) intents.open_account = true;
    } else {
        right.place();
        if (ui::chip_button(fonts, account_label, true)) intents.open_account = true;
    }
    right.place();
    if (ui::ghost_button(fonts, "⚙")) intents.open_server = true;
    ui::name_tooltip(fonts, "服务器设置");

    // 1-point outline; only its lower edge is inside the screen. A filled row of whole pixels: a
    // 1-wide line lies centred on its coordinates and would smear over two half-strength rows.
    const ImVec2 wpos = ImGui::GetWindowPos();
    const ImVec2 wsize = ImGui::GetWindowSize();
    const float bottom = std::floor(wpos.y + wsize.y);
    const float line = std::max(1.0f, std::floor(px(1_pt)));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRectFullScreen();
    dl->AddRectFilled(ImVec2(wpos.x, bottom - line), ImVec2(wpos.x + wsize.x, bottom), rgb(palette::divider));
    dl->PopClipRect();
    ImGui::EndChild();
    return wsize.y;
}

}  // namespace orvel
