/*
 * Draws a product's plans as a column of cards, each with its name, optional note, optional price
 * and a buy button. A card's height depends on how its texts wrap, so the content is drawn first,
 * then measured, and the fill is painted beneath it. Being first in the list is what makes a plan
 * the recommended one, which gives it the badge and a tinted fill. A press only records the plan's
 * id in the intents.
 */
#include "screens/plan_cards.hpp"

#include <algorithm>

#include "widgets/centred_row.hpp"
#include "widgets/controls.hpp"
#include "widgets/scopes.hpp"

namespace orvel {

namespace {

constexpr Pt MARGIN_X = 18_pt;
constexpr Pt MARGIN_Y = 15_pt;
constexpr Pt ROUNDING = 14_pt;
constexpr Pt CARD_MAX_W = 480_pt;
constexpr Pt NAME_SIZE = text_size::plan_name;
constexpr Pt BADGE_SIZE = text_size::fine;
constexpr Pt PRICE_SIZE = text_size::plan_price;

// "推荐": a small tinted box that marks the first plan.
void badge(const Fonts& fonts, ImVec2 size, ImVec2 text_size) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    ui::note_item(0, "推荐");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, min + size, ui::paint(palette::accent, 38), px(9_pt));
    // The offsets are half of the 18 by 6 points that plan_card_content adds around the text, so
    // the two must change together.
    ui::paint_text(fonts, dl, min + ImVec2(px(9_pt), px(3_pt) + text_size.y), "推荐", {BADGE_SIZE, palette::accent, true});
}

void plan_card_content(const Fonts& fonts, const Plan& plan, bool recommended, float content_w, bool order_active,
                       Intents& intents) {
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const ui::TextStyle badge_style{BADGE_SIZE, palette::accent, true};
    const ImVec2 badge_text = ui::text_size_of(fonts, "推荐", badge_style);
    const ImVec2 badge_size = badge_text + px(18_pt, 6_pt);

    // Name (wrapping before the badge) and badge.
    const ui::TextStyle name_style{NAME_SIZE, palette::text, true};
    // At 100 %, a content width of 444 with a badge of 48 and a gap of 8 leaves 388 for the name.
    // The floor of 1 keeps the wrap width positive when the card is narrower than its badge.
    const float name_room = std::max(1.0f, content_w - (recommended ? badge_size.x + gap : 0.0f));
    const std::string& name = display_name(plan);
    const float name_h = ui::wrapped_text_size(fonts, name, name_style, name_room).y;
    // The row needs its height up front, because each place() call centres the next item by that
    // item's own height. A name wrapped over several lines therefore has the badge level with its
    // middle.
    ui::CentredRow first_row(std::max(name_h, recommended ? badge_size.y : 0.0f));
    first_row.place(name_h);
    {
        const ui::WrapScope wrap(ImGui::GetCursorPosX() + name_room);
        ui::text(fonts, name, name_style);
    }
    if (recommended) {
        first_row.place(badge_size.y, gap);
        badge(fonts, badge_size, badge_text);
    }
    first_row.end();

    if (!plan.note.empty()) {
        ui::space(3_pt);
        const ui::WrapScope wrap(ImGui::GetCursorPosX() + content_w);
        ui::text(fonts, plan.note, {text_size::body, palette::text_secondary});
    }
    ui::space(12_pt);

    ui::CentredRow buy_row(px(MIN_WIDGET_HEIGHT));
    // Stays zero for a plan without a price, so its button starts at the left edge with no gap
    // before it.
    float button_gap = 0.0f;
    if (plan.price) {
        buy_row.place(px(PRICE_SIZE));
        ui::text(fonts, price_text(*plan.price), {PRICE_SIZE, palette::accent, true});
        button_gap = gap + px(14_pt);
    }
    buy_row.place(px(MIN_WIDGET_HEIGHT), button_gap);
    {
        const ui::DisabledScope disabled(order_active);
        if (ui::button(fonts, "购买",
                       {.fill = palette::accent, .text_colour = palette::text_on_accent, .rounding = 19_pt, .extra_padding = 8_pt})) {
            intents.buy_plan = plan.id;
        }
        // The visible label is the same on every card; the name tells them apart, as in "购买 年付".
        // It applies to the item just drawn, so it has to follow the button.
        ui::name_item("购买 " + name);
    }
    buy_row.end();
}

void plan_card(const Fonts& fonts, const Plan& plan, bool recommended, float card_w, bool order_active,
               Intents& intents) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const ImVec2 margin = px(MARGIN_X, MARGIN_Y);
    float height = 0.0f;
    {
        // The fill goes under the content once the content has told how tall the card is.
        ui::Backdrop backdrop;
        ImGui::SetCursorScreenPos(top + margin);
        // The group turns the whole content into one item, so the rect read after EndGroup reaches
        // down to the lowest part and not just the last widget.
        ImGui::BeginGroup();
        plan_card_content(fonts, plan, recommended, card_w - 2.0f * margin.x, order_active, intents);
        ImGui::EndGroup();
        height = ImGui::GetItemRectMax().y - top.y + margin.y;
        backdrop.beneath()->AddRectFilled(top, top + ImVec2(card_w, height),
                                          recommended ? ui::paint(palette::accent, 26) : ui::paint(palette::card),
                                          px(ROUNDING));
    }
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(card_w, height));
}

}  // namespace

void draw_plan_cards(const Fonts& fonts, const std::vector<Plan>& plans, bool order_active, Intents& intents) {
    const float card_w = std::min(px(CARD_MAX_W), ImGui::GetContentRegionAvail().x);
    for (std::size_t i = 0; i < plans.size(); ++i) {
        {
            // The buy buttons share one label, so without the index their ImGui IDs would collide.
            const ui::IdScope id(static_cast<int>(i));
            plan_card(fonts, plans[i], i == 0, card_w, order_active, intents);
        }
        ui::space(10_pt);
    }
}

}  // namespace orvel
