// The few helpers every control draws with: its face, the paint of hand-drawn shapes, the gaps
// between items and the pointer over what can be clicked. Sizes are in points where their type is
// Pt, in pixels where it is float or ImVec2 (see widgets/points.hpp).
#pragma once
#include "imgui.h"
#include "fonts/font_install.hpp"
#include "widgets/points.hpp"

namespace orvel::ui {

// The face for normal or strong text.
ImFont* font_for(const Fonts& fonts, bool strong);
// A colour for hand-painted shapes; it fades with the disabled look like the widgets do.
ImU32 paint(unsigned hex, unsigned alpha = 255);

// Vertical gap of `amount` on top of the usual item spacing.
void space(Pt amount);
// Horizontal gap before the next item on the same line.
void same_line(Pt gap);

void section_separator();

inline void pointing_hand_if_hovered() {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

}  // namespace orvel::ui
