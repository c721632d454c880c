// Items laid out left to right, each centred vertically in a row of fixed height. The row takes its
// full size in the layout when it ends, so whatever follows starts below it. Heights and gaps are in
// pixels (measured sizes, or px() of points).
#pragma once
#include "imgui.h"

namespace orvel::ui {

class CentredRow {
public:
    explicit CentredRow(float height) : start_(ImGui::GetCursorScreenPos()), height_(height) {}

    // Puts the cursor where the next item of `item_height` goes, `gap` to the right of the previous one.
    void place(float item_height, float gap = 0.0f) {
        const float x = first_ ? start_.x : ImGui::GetItemRectMax().x + gap;
        first_ = false;
        ImGui::SetCursorScreenPos(ImVec2(x, start_.y + (height_ - item_height) / 2.0f));
    }

    void end() {
        const float width = first_ ? 0.0f : ImGui::GetItemRectMax().x - start_.x;
        ImGui::SetCursorScreenPos(start_);
        ImGui::Dummy(ImVec2(width, height_));
    }

private:
    ImVec2 start_;
    float height_;
    bool first_ = true;
};

}  // namespace orvel::ui
