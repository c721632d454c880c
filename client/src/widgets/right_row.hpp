// Items that end at a right edge, laid out left to right, each centred vertically in a row of fixed
// height. The items are declared first (their widths and the gaps between them), which tells where
// the row starts; then each is placed in the same order, so the gaps drawn are the gaps measured.
// Positions are the window's own (ImGui::SetCursorPos); sizes and gaps are in pixels.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

#include "imgui.h"

namespace orvel::ui {

class RightAlignedRow {
public:
    RightAlignedRow(float top, float height) : top_(top), height_(height) {}

    // Declares the next item: its size and the gap between it and the item before.
    void add(float width, float item_height, float gap = 0.0f) {
        items_.push_back({width, item_height, items_.empty() ? 0.0f : gap});
        width_ += items_.back().gap + width;
    }

    // The row ends at `right_edge` unless that would start it left of `min_left`.
    void start(float right_edge, float min_left) { x_ = std::max(min_left, right_edge - width_); }

    // Puts the cursor where the next declared item goes.
    void place() {
        const Item& item = items_.at(next_++);
        x_ += item.gap;
        ImGui::SetCursorPos(ImVec2(x_, top_ + (height_ - item.height) / 2.0f));
        x_ += item.width;
    }

private:
    struct Item {
        float width;
        float height;
        float gap;
    };
    float top_;
    float height_;
    std::vector<Item> items_;
    float width_ = 0.0f;
    float x_ = 0.0f;
    std::size_t next_ = 0;
};

}  // namespace orvel::ui
