#include "widgets/window_chrome.hpp"

#include <algorithm>

#include "imgui_internal.h"
#include "item_hooks.hpp"
#include "widgets/drawing.hpp"
#include "widgets/item_notes.hpp"
#include "widgets/keyboard.hpp"
#include "widgets/layout.hpp"
#include "widgets/text.hpp"
#include "widgets/theme.hpp"

namespace orvel::ui {

void begin_panel(const char* id, ImVec2 padding, ImGuiWindowFlags extra_flags) {
    StyleVars vars;
    vars.push(ImGuiStyleVar_WindowPadding, padding)
        .push(ImGuiStyleVar_WindowRounding, 0.0f)
        .push(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const StyleColours fill(ImGuiCol_WindowBg, rgb(palette::panel));
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | extra_flags);
}

void begin_area(const char* id, ImVec2 padding, ImGuiChildFlags extra_child_flags, ImGuiWindowFlags extra_flags) {
    const StyleVars vars(ImGuiStyleVar_WindowPadding, padding);
    ImGui::BeginChild(id, ImVec2(0.0f, 0.0f),
                      ImGuiChildFlags_AlwaysUseWindowPadding | ImGuiChildFlags_NavFlattened | extra_child_flags,
                      ImGuiWindowFlags_NoSavedSettings | extra_flags);
}

ContentColumn::ContentColumn(bool busy) {
    const float avail = ImGui::GetContentRegionAvail().x;
    const float width = std::min(avail, px(layout::CONTENT_COLUMN_WIDTH));
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) / 2.0f));
    // A child window gives the column its own width for wrapping and full-width controls; the mouse
    // wheel still scrolls the area around it, and Tab goes through it as through the area.
    ImGui::BeginChild("content", ImVec2(width, 0.0f), ImGuiChildFlags_AutoResizeY | ImGuiChildFlags_NavFlattened,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    disabled_.emplace(busy);
}

ContentColumn::~ContentColumn() {
    ImGui::Dummy(ImVec2(0.0f, 0.0f));  // trailing space() must count as content
    disabled_.reset();
    ImGui::EndChild();
}

Dialog::Dialog(const Fonts& fonts, const char* title, const char* id, bool* open, Pt content_width) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowContentSize(ImVec2(px(content_width), 0.0f));
    {
        StyleVars vars;
        vars.push(ImGuiStyleVar_WindowPadding, px(18_pt, 14_pt)).push(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin(id, nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    }
    // Escape closes the dialog that has focus (a text field in it included: the key that ends the
    // edit also ends the dialog), or, while the main panels have it, the open dialogs. The main
    // panels are the windows that never come to the front.
    if (open && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        const ImGuiWindow* focused = GImGui->NavWindow ? GImGui->NavWindow->RootWindow : nullptr;
        const bool other_dialog_focused = focused && focused != ImGui::GetCurrentWindow() &&
                                          !(focused->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus);
        if (!other_dialog_focused) *open = false;
    }
    // The window's fill and shadow go beneath once its size is known.
    backdrop_.emplace();

    // Title row: the title on the left, the close button at the right edge.
    const float row_top = ImGui::GetCursorPosY();
    const float close_side = px(26_pt);
    text(fonts, title, {text_size::body, palette::text, true});
    describe_item({.role = ItemRole::Heading});
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + px(content_width) - close_side, row_top - px(4_pt)));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##close", ImVec2(close_side, close_side), ImGuiButtonFlags_EnableNav) && open) *open = false;
    const bool hovered = ImGui::IsItemHovered();
    note_item(ImGui::GetItemID(), "关闭");
    focus_ring(p, p + ImVec2(close_side, close_side), px(8_pt));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered) dl->AddRectFilled(p, p + ImVec2(close_side, close_side), paint(palette::divider), px(8_pt));
    const ImVec2 c = p + ImVec2(close_side, close_side) / 2.0f;
    const float arm = px(4.5_pt);
    const ImU32 x_col = paint(hovered ? palette::text : palette::text_secondary);
    dl->AddLine(c + ImVec2(-arm, -arm), c + ImVec2(arm, arm), x_col, px(1.6_pt));
    dl->AddLine(c + ImVec2(-arm, arm), c + ImVec2(arm, -arm), x_col, px(1.6_pt));
    pointing_hand_if_hovered();
    name_tooltip(fonts, "关闭");
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), row_top + close_side));
    space(4_pt);
}

Dialog::~Dialog() {
    ImGui::Dummy(ImVec2(0.0f, 0.0f));  // trailing space() must count as content
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* dl = backdrop_->beneath();
    const ImVec2 min = window->Pos;
    const ImVec2 max = window->Pos + window->Size;
    const float rounding = px(12_pt);
    // Soft shadow offset (10, 20): stacked translucent layers approximate a 15 px blur.
    dl->PushClipRectFullScreen();
    const ImVec2 offset = px(10_pt, 20_pt);
    constexpr int layers = 8;
    for (int i = layers; i >= 1; --i) {
        const float grow = px(15_pt) * static_cast<float>(i) / layers;
        const unsigned alpha = static_cast<unsigned>(96.0f / layers * 1.4f * (1.0f - static_cast<float>(i - 1) / layers));
        dl->AddRectFilled(min + offset - ImVec2(grow, grow), max + offset + ImVec2(grow, grow), IM_COL32(0, 0, 0, alpha),
                          rounding + grow);
    }
    dl->AddRectFilled(min, max, rgb(palette::card), rounding);
    dl->AddRect(min, max, rgb(palette::window_border), rounding, 0, px(1_pt));
    dl->PopClipRect();
    backdrop_.reset();
    ImGui::End();
}

}  // namespace orvel::ui
