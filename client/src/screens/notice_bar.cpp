/*
 * Lays out a tinted row with wrapped text on the left and one button on the right, measuring both
 * before drawing so that each can be centred, and painting the fill last, underneath them.
 */
#include "screens/notice_bar.hpp"

#include <algorithm>

#include "widgets/controls.hpp"
#include "widgets/scopes.hpp"

namespace orvel {

bool draw_notice_bar(const Fonts& fonts, const NoticeBar& bar) {
    const ImVec2 margin = px(12_pt, 8_pt);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ui::ButtonStyle accent{.fill = palette::accent, .text_colour = palette::text_on_accent};
    const float button_w = ui::button_width(fonts, bar.button, accent);
    bool pressed = false;
    float height = 0.0f;
    {
        ui::Backdrop backdrop;
        // At 100 %, a bar 600 wide with a button of 80 leaves 600 - 24 - 80 - 12 = 484. Measuring
        // and wrapping must use this same width, or the row height would not fit the text.
        const float text_room = width - 2.0f * margin.x - button_w - px(12_pt);
        const ui::TextStyle style{text_size::body, palette::text};
        const ImVec2 text_size = ui::wrapped_text_size(fonts, bar.text, style, text_room);
        const float button_h = px(MIN_WIDGET_HEIGHT);
        // The taller of the two sets the row: text of 60 beside a button of 30 puts the button 15
        // down.
        const float row_h = std::max(text_size.y, button_h);
        const float row_top = pos.y + margin.y;
        ImGui::SetCursorScreenPos(ImVec2(pos.x + margin.x, row_top + (row_h - text_size.y) / 2.0f));
        {
            const ui::WrapScope wrap(ImGui::GetCursorPosX() + text_room);
            ui::text(fonts, bar.text, style);
            if (bar.news) ui::describe_item({.role = ItemRole::Status, .news = bar.text});
        }
        ImGui::SetCursorScreenPos(ImVec2(pos.x + width - margin.x - button_w, row_top + (row_h - button_h) / 2.0f));
        pressed = ui::button(fonts, bar.button, accent);
        ui::name_item(bar.button_name);
        height = row_h + 2.0f * margin.y;
        backdrop.beneath()->AddRectFilled(pos, pos + ImVec2(width, height), rgb(bar.tint, 28), px(8_pt));
    }
    ImGui::SetCursorScreenPos(pos);
    ImGui::Dummy(ImVec2(width, height));
    return pressed;
}

}  // namespace orvel
