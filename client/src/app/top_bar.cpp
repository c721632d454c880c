#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/controls.hpp"
#include "app/requests.hpp"
#include "app/screens.hpp"

namespace orvel {

namespace {

constexpr float ROW_HEIGHT = MIN_WIDGET_HEIGHT;

// Moves the cursor so an item of `height` sits vertically centred in the row.
void centre_in_row(float row_top, float height) { ImGui::SetCursorPosY(row_top + (ROW_HEIGHT - height) / 2.0f); }

float button_width(const Fonts& fonts, std::string_view label, float size = text_size::button) {
    return ui::text_size_of(fonts, label, {size}).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

}  // namespace

float draw_top_bar(App& app, UiContext&) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSizeConstraints(ImVec2(vp->WorkSize.x, 20.0f), ImVec2(vp->WorkSize.x, FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18.0f, 11.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, rgb(palette::panel));
    ImGui::Begin("topbar", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    const Fonts& fonts = app.fonts;
    const float row_top = ImGui::GetCursorPosY();

    // Left: logo, title, and the way back while a product is open.
    centre_in_row(row_top, 24.0f);
    if (app.logo) ImGui::Image(app.logo->ref(), ImVec2(24.0f, 24.0f));
    else ImGui::Dummy(ImVec2(24.0f, 24.0f));
    ImGui::SameLine(0.0f, 6.0f);
    centre_in_row(row_top, 18.0f);
    ui::text(fonts, "Orvel账号", {18.0f, palette::text, true});
    if (app.selected) {
        ImGui::SameLine(0.0f, 10.0f);
        centre_in_row(row_top, ROW_HEIGHT);
        if (ui::ghost_button(fonts, "← 产品墙")) {
            app.selected.reset();
            clear_order(app);
        }
    }
    const float left_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;

    // Right: laid out from the right edge leftwards; drawn here left to right.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float gear_w = button_width(fonts, "⚙");
    float right_w = gear_w;
    float email_w = 0.0f;
    if (app.account) {
        email_w = ui::text_size_of(fonts, app.account->email, {13.5f}).x;
        right_w += 4.0f + spacing + button_width(fonts, "账号") + 2.0f + spacing + email_w + spacing + 9.0f;
    } else {
        right_w += 4.0f + spacing + button_width(fonts, "登录 / 注册");
    }
    const float right_edge = ImGui::GetWindowWidth() - 18.0f;
    ImGui::SameLine(std::max(left_end + spacing, right_edge - right_w), 0.0f);

    if (app.account) {
        centre_in_row(row_top, 14.0f);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::InvisibleButton("##signed-in", ImVec2(9.0f, 14.0f), ImGuiButtonFlags_None);
        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + 4.5f, p.y + 7.0f), 4.0f, rgb(palette::accent));
        ImGui::SameLine();
        // Painted into its own box: text items on a row that holds a button would follow the
        // button's baseline, not the row's centre.
        const ui::TextStyle email_style{13.5f, palette::text_secondary};
        centre_in_row(row_top, 13.5f);
        const ImVec2 e = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(email_w, 13.5f));
        ui::paint_text(fonts, ImGui::GetWindowDrawList(), ImVec2(e.x, e.y + 13.5f), app.account->email, email_style);
        ui::note_item(0, app.account->email);
        ImGui::SameLine(0.0f, spacing + 2.0f);
        centre_in_row(row_top, ROW_HEIGHT);
        if (ui::ghost_button(fonts, "账号")) app.show_account = true;
    } else {
        centre_in_row(row_top, ROW_HEIGHT);
        if (ui::chip_button(fonts, "登录 / 注册", true)) app.show_account = true;
    }
    ImGui::SameLine(0.0f, spacing + 4.0f);
    centre_in_row(row_top, ROW_HEIGHT);
    if (ui::ghost_button(fonts, "⚙")) app.show_server = true;
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ui::text(fonts, "服务器设置");
        ImGui::EndTooltip();
    }

    // 1-pixel outline; only its lower edge is inside the screen. A filled row of whole pixels: a
    // 1-wide line lies centred on its coordinates and would smear over two half-strength rows.
    const ImVec2 wpos = ImGui::GetWindowPos();
    const ImVec2 wsize = ImGui::GetWindowSize();
    const float bottom = std::floor(wpos.y + wsize.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRectFullScreen();
    dl->AddRectFilled(ImVec2(wpos.x, bottom - 1.0f), ImVec2(wpos.x + wsize.x, bottom), rgb(palette::divider));
    dl->PopClipRect();
    ImGui::End();
    return wsize.y;
}

}  // namespace orvel
