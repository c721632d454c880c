#include "widgets/buttons.hpp"

#include <algorithm>
#include <string>

#include "imgui_internal.h"
#include "widgets/drawing.hpp"
#include "widgets/item_notes.hpp"
#include "widgets/keyboard.hpp"
#include "widgets/scopes.hpp"
#include "widgets/text.hpp"

namespace orvel::ui {

namespace {

std::string visible_part(const char* label) {
    const char* end = ImGui::FindRenderedTextEnd(label);
    return std::string(label, end);
}

}  // namespace

bool pill_button(const Fonts& fonts, const char* label, const PillStyle& style, const char* id) {
    const std::string shown = visible_part(label);
    const TextStyle ts{text_size::button, style.text_colour, false};
    const ImVec2 label_size = text_size_of(fonts, shown, ts);
    const float width = style.full_width ? ImGui::GetContentRegionAvail().x
                                         : std::max(label_size.x + px(40_pt), px(style.min_width));
    const ImVec2 size(width, px(style.height));
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id ? id : label, size, ImGuiButtonFlags_EnableNav);
    const bool hovered = ImGui::IsItemHovered();
    note_item(ImGui::GetItemID(), shown);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = size.y / 2.0f;
    if (style.fill) {
        const bool accent = *style.fill == palette::accent && style.fill_alpha == 255;
        dl->AddRectFilled(pos, pos + size, paint(hovered && accent ? palette::accent_hover : *style.fill, style.fill_alpha), r);
    } else if (hovered) {
        dl->AddRectFilled(pos, pos + size, paint(palette::divider), r);
    }
    paint_text(fonts, dl, pos + ImVec2(size.x - label_size.x, size.y + label_size.y) / 2.0f, shown, ts);
    focus_ring(pos, pos + size, r);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clicked;
}

bool primary_button(const Fonts& fonts, const char* label) {
    return pill_button(fonts, label, {.height = 42_pt, .fill = palette::accent, .text_colour = palette::text_on_accent,
                                      .full_width = true});
}

bool tab_pill(const Fonts& fonts, const char* label, bool selected) {
    PillStyle s{.height = 32_pt, .min_width = 80_pt};
    if (selected) {
        s.fill = palette::accent;
        s.fill_alpha = 38;
        s.text_colour = palette::accent;
    } else {
        s.text_colour = palette::text_secondary;
    }
    // Tab stops at the selected tab only, and goes on into its form; the arrow keys reach the others.
    ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, !selected);
    const bool clicked = pill_button(fonts, label, s);
    describe_item({.role = ItemRole::Tab, .selected = selected});
    ImGui::PopItemFlag();
    return clicked;
}

bool button(const Fonts& fonts, const char* label, const ButtonStyle& style) {
    const FontScope font(fonts.regular, style.text_size);
    // Hovering a filled button lightens it; a transparent one gets the usual hover fill.
    const bool accent = style.fill == palette::accent;
    const ImU32 hover = accent ? rgb(palette::accent_hover) : rgb(palette::divider);
    StyleColours colours;
    colours.push(ImGuiCol_Button, rgb(style.fill, style.fill_alpha))
        .push(ImGuiCol_ButtonHovered, hover)
        .push(ImGuiCol_ButtonActive, hover)
        .push(ImGuiCol_Text, rgb(style.text_colour));
    const float pad_y = std::max(ImGui::GetStyle().FramePadding.y, (px(MIN_WIDGET_HEIGHT) - ImGui::GetFontSize()) / 2.0f);
    StyleVars vars;
    vars.push(ImGuiStyleVar_FrameRounding, px(style.rounding))
        .push(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x + px(style.extra_padding), pad_y));
    const bool clicked = ImGui::Button(label);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    focus_ring(min, max, std::min(px(style.rounding), (max.y - min.y) / 2.0f));
    pointing_hand_if_hovered();
    return clicked;
}

float button_width(const Fonts& fonts, const char* label, const ButtonStyle& style) {
    return text_size_of(fonts, visible_part(label), {style.text_size}).x +
           2.0f * (ImGui::GetStyle().FramePadding.x + px(style.extra_padding));
}

bool ghost_button(const Fonts& fonts, const char* label, unsigned text_colour) {
    return button(fonts, label, {.fill = 0x000000, .fill_alpha = 0, .text_colour = text_colour, .rounding = 9_pt});
}

bool chip_button(const Fonts& fonts, const char* label, bool highlighted) {
    return button(fonts, label,
                  {.fill = highlighted ? palette::accent : palette::chip,
                   .text_colour = highlighted ? palette::text_on_accent : palette::text,
                   .rounding = 20_pt});
}

}  // namespace orvel::ui
