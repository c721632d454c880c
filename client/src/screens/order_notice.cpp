// The line under the top bar that brings back an order an earlier run left unfinished: what it is
// and "查看", which opens its page with the payment panel.
#include <algorithm>

#include "widgets/controls.hpp"
#include "widgets/scopes.hpp"
#include "screens/screens.hpp"

namespace orvel {

std::string order_notice_text(const OrderRecord& record) {
    return "你有一笔未完成的订单: " + order_summary(record);
}

void draw_order_notice(const Fonts& fonts, const OrderRecord& record, Intents& intents) {
    const ImVec2 margin = px(12_pt, 8_pt);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const std::string text = order_notice_text(record);
    const float button_w = ui::button_width(fonts, "查看", {.fill = palette::accent});
    float height = 0.0f;
    {
        ui::Backdrop backdrop;
        const float text_room = width - 2.0f * margin.x - button_w - px(12_pt);
        const ui::TextStyle style{text_size::body, palette::text};
        const ImVec2 text_size = ui::wrapped_text_size(fonts, text, style, text_room);
        const float button_h = px(MIN_WIDGET_HEIGHT);
        const float row_h = std::max(text_size.y, button_h);
        const float row_top = pos.y + margin.y;
        ImGui::SetCursorScreenPos(ImVec2(pos.x + margin.x, row_top + (row_h - text_size.y) / 2.0f));
        {
            const ui::WrapScope wrap(ImGui::GetCursorPosX() + text_room);
            ui::text(fonts, text, style);
        }
        ImGui::SetCursorScreenPos(ImVec2(pos.x + width - margin.x - button_w, row_top + (row_h - button_h) / 2.0f));
        const ui::ButtonStyle accent{.fill = palette::accent, .text_colour = palette::text_on_accent};
        if (ui::button(fonts, "查看", accent)) intents.view_order = true;
        ui::name_item("查看 " + text);
        height = row_h + 2.0f * margin.y;
        backdrop.beneath()->AddRectFilled(pos, pos + ImVec2(width, height), rgb(palette::accent, 28), px(8_pt));
    }
    ImGui::SetCursorScreenPos(pos);
    ImGui::Dummy(ImVec2(width, height));
}

}  // namespace orvel
