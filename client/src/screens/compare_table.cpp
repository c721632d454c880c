#include "screens/compare_table.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "imgui_internal.h"
#include "widgets/controls.hpp"
#include "widgets/scopes.hpp"

namespace orvel {

namespace {

constexpr Pt ROW_GAP = 12_pt;
constexpr Pt ROW_H = 22_pt;
constexpr Pt NAME_SIZE = text_size::tier_name;
constexpr Pt PRICE_SIZE = text_size::tier_price;
constexpr Pt NOTE_SIZE = text_size::tier_note;
constexpr Pt BUTTON_GAP = 7_pt;
constexpr Pt FIRST_MIN_W = 150_pt;  // the feature-name column
constexpr Pt FIRST_MAX_W = 220_pt;
constexpr Pt TIER_MIN_W = 96_pt;
constexpr Pt CELL_PAD = 4_pt;  // keeps clipped texts off the neighbouring cell



// Text in a cell of [min, max]: vertically centred, centred or at the left edge, and cut with an
// ellipsis when it does not fit (the full text then shows on hover). The cell is one layout item
// named after the text, so tests find it with its geometry.
void cell_text(const Fonts& fonts, ImVec2 min, ImVec2 max, std::string_view text, ui::TextStyle style, bool centred) {
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
    ui::note_item(0, text);
    if (!ImGui::IsItemVisible()) return;
    const ImVec2 size = ui::text_size_of(fonts, text, style);
    const float pad = px(CELL_PAD);
    const float room = max.x - min.x - (centred ? 2.0f * pad : pad);
    const float y = min.y + (max.y - min.y - size.y) / 2.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (size.x <= room) {
        const float x = centred ? min.x + (max.x - min.x - size.x) / 2.0f : min.x;
        ui::paint_text(fonts, dl, ImVec2(x, y + size.y), text, style);
        return;
    }
    const float left = centred ? min.x + pad : min.x;
    {
        const ui::FontScope font(ui::font_for(fonts, style.strong), style.size);
        const ui::StyleColours colour(ImGuiCol_Text, rgb(style.colour));
        ImGui::RenderTextEllipsis(dl, ImVec2(left, y), ImVec2(left + room, y + size.y), left + room, text.data(),
                                  text.data() + text.size(), &size);
    }
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ui::text(fonts, text);
        ImGui::EndTooltip();
    }
}

void check_glyph(ImDrawList* dl, ImVec2 c) {
    const ImVec2 points[3] = {c + px(-5.5_pt, 0.5_pt), c + px(-1.5_pt, 4.5_pt), c + px(6_pt, -4.5_pt)};
    dl->AddPolyline(points, 3, ui::paint(palette::accent), ImDrawFlags_None, px(2.4_pt));
}

void dash_glyph(ImDrawList* dl, ImVec2 c) {
    dl->AddLine(c - px(5_pt, 0_pt), c + px(5_pt, 0_pt), ui::paint(palette::text_muted), px(2_pt));
}

struct HeaderText {
    std::string_view text;
    ui::TextStyle style;
};

// A tier's texts, stacked above its button: name, price and note, each shown whole (wrapped).
std::vector<HeaderText> header_texts(const CmpTier& tier) {
    std::vector<HeaderText> texts = {{tier.name, {NAME_SIZE, palette::text, true}}};
    if (!tier.price.empty()) texts.push_back({tier.price, {PRICE_SIZE, palette::accent, true}});
    if (!tier.note.empty()) texts.push_back({tier.note, {NOTE_SIZE, palette::text_muted}});
    return texts;
}

// Every tier's button sits at the bottom of the header row, so all of them share one line however
// many lines the texts above them take.
float header_height(const Fonts& fonts, const std::vector<CmpTier>& tiers, float cell_w) {
    const float sp = ImGui::GetStyle().ItemSpacing.y;
    float tallest = px(1_pt);  // the empty top-left spacer
    for (const CmpTier& tier : tiers) {
        float h = 0.0f;
        for (const HeaderText& t : header_texts(tier))
            h += ui::wrapped_text_size(fonts, t.text, t.style, cell_w - 2.0f * px(CELL_PAD)).y + sp;
        h += px(BUTTON_GAP + MIN_WIDGET_HEIGHT);
        tallest = std::max(tallest, h);
    }
    return tallest;
}

void draw_header_cell(const Fonts& fonts, const CmpTier& tier, ImVec2 min, float width, float height,
                      bool order_active, Intents& intents) {
    ImGui::PushClipRect(min, ImVec2(min.x + width, min.y + height), true);
    ImGui::SetCursorScreenPos(ImVec2(min.x + px(CELL_PAD), min.y));
    ImGui::BeginGroup();
    for (const HeaderText& t : header_texts(tier)) ui::text_centred(fonts, t.text, t.style, width - 2.0f * px(CELL_PAD));
    ImGui::EndGroup();

    const bool buyable = !tier.plan.empty();
    const char* label = buyable ? "购买" : "免费";
    const ui::ButtonStyle style{.fill = buyable ? palette::accent : palette::chip,
                                .text_colour = buyable ? palette::text_on_accent : palette::text_secondary,
                                .rounding = 16_pt,
                                .extra_padding = 4_pt};
    const float button_w = ui::button_width(fonts, label, style);
    ImGui::SetCursorScreenPos(ImVec2(min.x + (width - button_w) / 2.0f, min.y + height - px(MIN_WIDGET_HEIGHT)));
    {
        const ui::DisabledScope disabled(!buyable || order_active);
        if (ui::button(fonts, label, style) && buyable) intents.buy_plan = tier.plan;
        ui::name_item(std::string(label) + " " + tier.name);
    }
    ImGui::PopClipRect();
}

void draw_value_cell(const Fonts& fonts, std::string_view value, ImVec2 min, float width) {
    const Cell cell = cell_class(value);
    if (cell.cls == CellClass::Text) {
        cell_text(fonts, min, min + ImVec2(width, px(ROW_H)), cell.text, {text_size::body, palette::text}, true);
        return;
    }
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(ImVec2(width, px(ROW_H)));
    const bool included = cell.cls == CellClass::Included;
    ui::note_item(0, included ? "✓" : "—");
    const ImVec2 centre = min + ImVec2(width, px(ROW_H)) / 2.0f;
    if (included) {
        check_glyph(ImGui::GetWindowDrawList(), centre);
    } else {
        dash_glyph(ImGui::GetWindowDrawList(), centre);
    }
}

}  // namespace

CompareGeometry compare_geometry(float width, std::size_t tiers, float scale) {
    const float first = std::clamp(0.34f * width, px(FIRST_MIN_W, scale), px(FIRST_MAX_W, scale));
    const float n = static_cast<float>(std::max<std::size_t>(tiers, 1));
    return {first, std::max(px(TIER_MIN_W, scale), (width - first) / n)};
}

void draw_compare_table(const Fonts& fonts, const Compare& compare, bool order_active, Intents& intents) {
    const std::size_t n = compare.tiers.size();
    const float width = ImGui::GetContentRegionAvail().x;
    const CompareGeometry g = compare_geometry(width, n, ui_scale());
    const float table_w = g.first + static_cast<float>(n) * g.tier;
    const float header_h = header_height(fonts, compare.tiers, g.tier);
    const float row_h = px(ROW_H);
    const float row_gap = px(ROW_GAP);
    const float table_h = header_h + static_cast<float>(compare.features.size()) * (row_gap + row_h);
    // The page never scrolls sideways; a table wider than the column scrolls in a strip of its own,
    // so every tier and its buy button stays reachable.
    const bool wide = table_w > width + 0.5f;
    const float strip_h = table_h + (wide ? ImGui::GetStyle().ScrollbarSize + px(6_pt) : 0.0f);
    ImGui::BeginChild("compare", ImVec2(width, strip_h), ImGuiChildFlags_NavFlattened,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
    const ImVec2 origin = ImGui::GetCursorScreenPos();

    // Rows on screen and their tops; the others keep their place (the strip has its full height) but
    // are not drawn.
    std::vector<std::pair<const CmpFeature*, float>> rows;
    float top = origin.y + header_h + row_gap;
    for (const CmpFeature& feature : compare.features) {
        if (ImGui::IsRectVisible(ImVec2(origin.x, top), ImVec2(origin.x + table_w, top + row_h))) rows.emplace_back(&feature, top);
        top += row_h + row_gap;
    }

    // Feature names stay in place while the tiers scroll under their right edge.
    const float names_x = origin.x + ImGui::GetScrollX();
    ImGui::PushClipRect(ImVec2(names_x + g.first, origin.y), ImVec2(origin.x + table_w, origin.y + table_h), true);
    for (std::size_t j = 0; j < n; ++j) {
        const float x = origin.x + g.first + static_cast<float>(j) * g.tier;
        {
            const ui::IdScope id(static_cast<int>(j));
            draw_header_cell(fonts, compare.tiers[j], ImVec2(x, origin.y), g.tier, header_h, order_active, intents);
        }
        for (const auto& [feature, row_top] : rows) {
            const auto& values = feature->values;
            draw_value_cell(fonts, j < values.size() ? std::string_view(values[j]) : std::string_view(), ImVec2(x, row_top),
                            g.tier);
        }
    }
    ImGui::PopClipRect();
    for (const auto& [feature, row_top] : rows) {
        cell_text(fonts, ImVec2(names_x, row_top), ImVec2(names_x + g.first, row_top + row_h), feature->name,
                  {text_size::body, palette::text_secondary}, false);
    }

    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(table_w, table_h));
    ImGui::EndChild();
}

}  // namespace orvel
