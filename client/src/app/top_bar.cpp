#include <algorithm>
#include <cmath>

#include "app/controls.hpp"
#include "app/keyboard.hpp"
#include "app/scopes.hpp"
#include "app/screens.hpp"

namespace orvel {

namespace {

// Moves the cursor so an item `height` points high sits vertically centred in the row.
void centre_in_row(float row_top, float height) {
    ImGui::SetCursorPosY(row_top + (px(MIN_WIDGET_HEIGHT) - px(height)) / 2.0f);
}

float button_width(const Fonts& fonts, std::string_view label, float size = text_size::button) {
    return ui::text_size_of(fonts, label, {size}).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

}  // namespace

float draw_top_bar(const Resources& res, const Connection& connection, const Navigation& nav, Intents& intents) {
    ui::begin_area("topbar", px(18.0f, 11.0f), ImGuiChildFlags_AutoResizeY, ImGuiWindowFlags_NoScrollbar);
    const Fonts& fonts = res.fonts;
    const float row_top = ImGui::GetCursorPosY();

    // Left: logo, title, and the way back while a product is open.
    centre_in_row(row_top, 24.0f);
    if (res.logo) ImGui::Image(res.logo->ref(), px(24.0f, 24.0f));
    else ImGui::Dummy(px(24.0f, 24.0f));
    ui::same_line(6.0f);
    centre_in_row(row_top, text_size::brand);
    ui::text(fonts, "Orvel账号", {text_size::brand, palette::text, true});
    if (nav.selected) {
        ui::same_line(10.0f);
        centre_in_row(row_top, MIN_WIDGET_HEIGHT);
        if (ui::ghost_button(fonts, "← 产品墙")) intents.back_to_wall = true;
        // The same from the keyboard, unless a dialog is open: there Escape closes the dialog.
        if (!nav.show_account && !nav.show_server && ui::back_pressed()) intents.back_to_wall = true;
    }
    const float left_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;

    // Right: laid out from the right edge leftwards; drawn here left to right.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float gear_w = button_width(fonts, "⚙");
    float right_w = gear_w;
    float email_w = 0.0f;
    if (connection.account) {
        email_w = ui::text_size_of(fonts, connection.account->email, {text_size::caption}).x;
        right_w += px(4.0f) + spacing + button_width(fonts, "账号") + px(2.0f) + spacing + email_w + spacing + px(9.0f);
    } else {
        right_w += px(4.0f) + spacing + button_width(fonts, "登录 / 注册");
    }
    const float right_edge = ImGui::GetWindowWidth() - px(18.0f);
    ImGui::SameLine(std::max(left_end + spacing, right_edge - right_w), 0.0f);

    if (connection.account) {
        centre_in_row(row_top, 14.0f);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::InvisibleButton("##signed-in", px(9.0f, 14.0f), ImGuiButtonFlags_None);
        ImGui::GetWindowDrawList()->AddCircleFilled(p + px(4.5f, 7.0f), px(4.0f), rgb(palette::accent));
        ImGui::SameLine();
        // Painted into its own box: text items on a row that holds a button would follow the
        // button's baseline, not the row's centre.
        const ui::TextStyle email_style{text_size::caption, palette::text_secondary};
        centre_in_row(row_top, text_size::caption);
        const ImVec2 e = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(email_w, px(text_size::caption)));
        ui::paint_text(fonts, ImGui::GetWindowDrawList(), e + ImVec2(0.0f, px(text_size::caption)), connection.account->email, email_style);
        ui::note_item(0, connection.account->email);
        ImGui::SameLine(0.0f, spacing + px(2.0f));
        centre_in_row(row_top, MIN_WIDGET_HEIGHT);
        if (ui::ghost_button(fonts, "账号###account")) intents.open_account = true;
    } else {
        // One identity for both: focus that went into the account window comes back to this place
        // after signing in or out.
        centre_in_row(row_top, MIN_WIDGET_HEIGHT);
        if (ui::chip_button(fonts, "登录 / 注册###account", true)) intents.open_account = true;
    }
    ImGui::SameLine(0.0f, spacing + px(4.0f));
    centre_in_row(row_top, MIN_WIDGET_HEIGHT);
    if (ui::ghost_button(fonts, "⚙")) intents.open_server = true;
    ui::name_tooltip(fonts, "服务器设置");

    // 1-point outline; only its lower edge is inside the screen. A filled row of whole pixels: a
    // 1-wide line lies centred on its coordinates and would smear over two half-strength rows.
    const ImVec2 wpos = ImGui::GetWindowPos();
    const ImVec2 wsize = ImGui::GetWindowSize();
    const float bottom = std::floor(wpos.y + wsize.y);
    const float line = std::max(1.0f, std::floor(px(1.0f)));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRectFullScreen();
    dl->AddRectFilled(ImVec2(wpos.x, bottom - line), ImVec2(wpos.x + wsize.x, bottom), rgb(palette::divider));
    dl->PopClipRect();
    ImGui::EndChild();
    return wsize.y;
}

}  // namespace orvel
