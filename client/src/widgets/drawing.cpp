#include "widgets/drawing.hpp"

#include "widgets/theme.hpp"

namespace orvel::ui {

ImFont* font_for(const Fonts& fonts, bool strong) { return strong && fonts.bold ? fonts.bold : fonts.regular; }

ImU32 paint(unsigned hex, unsigned alpha) { return ImGui::GetColorU32(rgb(hex, alpha)); }

void space(Pt amount) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + px(amount)); }

void same_line(Pt gap) { ImGui::SameLine(0.0f, px(gap)); }

void section_separator() {
    space(12_pt);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size(ImGui::GetContentRegionAvail().x, px(1_pt));
    ImGui::GetWindowDrawList()->AddRectFilled(pos, pos + size, paint(palette::divider));
    ImGui::Dummy(size);
    space(12_pt);
}

}  // namespace orvel::ui
