#include <algorithm>
#include <optional>

#include "widgets/controls.hpp"
#include "widgets/cover_image.hpp"
#include "app/images.hpp"
#include "widgets/keyboard.hpp"
#include "widgets/layout.hpp"
#include "screens/screens.hpp"
#include "screens/site_footer.hpp"

namespace orvel {

namespace {

constexpr Pt CARD_ROUNDING = 18_pt;
constexpr Pt CARD_GAP = 18_pt;
constexpr int SHADE_STEPS = 7;
constexpr float SHADE_REACH = 0.62f;  // of the card height, from the bottom
constexpr Pt PILL_W = 126_pt;
constexpr Pt PILL_H = 38_pt;

float card_height(float column_width) {
    return std::clamp(layout::CARD_HEIGHT_RATIO * column_width, px(layout::CARD_MIN_HEIGHT), px(layout::CARD_MAX_HEIGHT));
}

void centred_next(float item_width, float column_width) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (column_width - item_width) / 2.0f));
}

void draw_centred_text(const Fonts& fonts, const char* text, const ui::TextStyle& style, float width) {
    centred_next(ui::text_size_of(fonts, text, style).x, width);
    ui::text(fonts, text, style);
}

// Nothing to show yet: the load is on its way (a spinner), or it failed and will be tried again
// by itself (the reason and "重试" instead of a spinner that would claim something is loading).
void draw_empty_wall(const PageInput& in, UiContext& ui, Intents& intents) {
    const float width = ImGui::GetContentRegionAvail().x;
    const Catalogue& catalogue = in.catalogue;
    const ui::TextStyle line{text_size::body, palette::text_secondary};
    const ui::TextStyle hint{text_size::small, palette::text_secondary};
    ui::space(40_pt);
    if (catalogue.failure && !catalogue.loading()) {
        const ui::TextStyle reason{text_size::body, palette::error};
        centred_next(ui::wrapped_text_size(in.fonts, *catalogue.failure, reason, width).x, width);
        {
            const ui::WrapScope wrap(ImGui::GetCursorPosX() + width);
            ui::text(in.fonts, *catalogue.failure, reason);
        }
        draw_centred_text(in.fonts, "产品目录暂时无法加载,稍后会自动重试", line, width);
        ui::space(10_pt);
        const ui::ButtonStyle accent{.fill = palette::accent, .text_colour = palette::text_on_accent,
                                     .extra_padding = 12_pt};
        centred_next(ui::button_width(in.fonts, "重试", accent), width);
        if (ui::button(in.fonts, "重试", accent)) intents.retry_catalogue = true;
        ui::name_item("重试 加载产品目录");
        ui::space(10_pt);
    } else {
        const Pt spinner_radius = 8_pt;
        centred_next(px(ui::spinner_side(spinner_radius)), width);
        // It turns on the frames the load asks for; an empty catalogue leaves it at rest.
        ui::spinner(ui, spinner_radius, palette::accent,
                    catalogue.loading() ? ui::SpinnerFrames::Borrowed : ui::SpinnerFrames::Still);
        draw_centred_text(in.fonts, "正在加载产品…", line, width);
    }
    draw_centred_text(in.fonts, "(长时间无内容请到 ⚙ 检查服务器地址)", hint, width);
}

void paint_card(const PageInput& in, const Product& product, const std::optional<ImageView>& hero, ImVec2 min, ImVec2 max,
                bool hovered) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float height = max.y - min.y;
    const float rounding = px(CARD_ROUNDING);
    dl->PushClipRect(min, max, true);  // long titles stop at the card edge
    if (hero) {
        paint_cover(dl, min, max, *hero, rounding);
    } else {
        dl->AddRectFilled(min, max, ui::paint(palette::card_placeholder), rounding);
    }
    // Overlapping translucent layers darken the lower part progressively, so white text stays legible
    // on any picture.
    const ImU32 shade = ui::paint(palette::shade, 26);
    for (int j = 0; j < SHADE_STEPS; ++j) {
        const float reach = (1.0f - static_cast<float>(j) / SHADE_STEPS) * SHADE_REACH * height;
        dl->AddRectFilled(ImVec2(min.x, max.y - reach), max, shade, rounding, ImDrawFlags_RoundCornersBottom);
    }
    const ImVec2 bottom_left(min.x, max.y);
    ui::paint_text(in.fonts, dl, bottom_left + px(30_pt, -74_pt), display_title(product), {text_size::card_title, palette::on_picture});
    if (!product.tagline.empty()) {
        ui::paint_text(in.fonts, dl, bottom_left + px(31_pt, -38_pt), product.tagline, {text_size::card_tagline, palette::card_tagline});
    }
    const ImVec2 pill_size = px(PILL_W, PILL_H);
    const ImVec2 pill_min = max - px(152_pt, 62_pt);
    dl->AddRectFilled(pill_min, pill_min + pill_size, ui::paint(palette::accent, hovered ? 255 : 235), pill_size.y / 2.0f);
    const char* pill_text = "进入 →";
    const ui::TextStyle pill_style{text_size::button, palette::text_on_accent};
    const ImVec2 label = ui::text_size_of(in.fonts, pill_text, pill_style);
    ui::paint_text(in.fonts, dl, pill_min + ImVec2(pill_size.x - label.x, pill_size.y + label.y) / 2.0f, pill_text,
                   pill_style);
    dl->PopClipRect();
    if (hovered) dl->AddRect(min, max, ui::paint(palette::accent, 160), rounding, 0, px(1.5_pt));
}

// One picture card; the whole card is the button. Returns true when it was clicked.
bool draw_card(const PageInput& in, ImageSource& images, const Product& product, float width, float height) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("card", ImVec2(width, height), ImGuiButtonFlags_EnableNav);
    ui::refocus_on_return();
    const bool hovered = ImGui::IsItemHovered();
    const bool visible = ImGui::IsItemVisible();
    const bool focused = ui::keyboard_focused();
    ui::note_item(ImGui::GetItemID(), display_title(product));
    ui::name_item(display_title(product));
    ui::describe_item({.role = ItemRole::Link});
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Looked up even off screen: the first lookup queues the download, nearest cards first, so
    // pictures are ready by the time the user scrolls to them.
    const auto hero = images.picture(product.hero, distance_from_view(min, ImVec2(min.x + width, min.y + height)));
    // Off-screen cards keep their place in the layout but cost no painting.
    if (visible) paint_card(in, product, hero, min, min + ImVec2(width, height), hovered && !focused);
    ui::focus_ring(min, min + ImVec2(width, height), px(CARD_ROUNDING));
    return clicked;
}

}  // namespace

void draw_wall(const PageInput& in, UiContext& ui, ImageSource& images, Intents& intents) {
    ui::describe_item({.role = ItemRole::Panel, .value = "产品墙"});
    ui::space(8_pt);
    if (in.catalogue.products.empty()) {
        draw_empty_wall(in, ui, intents);
        return;
    }
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = card_height(width);
    std::optional<std::size_t> clicked;
    for (std::size_t i = 0; i < in.catalogue.products.size(); ++i) {
        if (i > 0) ui::space(CARD_GAP);
        const ui::IdScope id(static_cast<int>(i));
        if (draw_card(in, images, in.catalogue.products[i], width, height)) clicked = i;
    }
    draw_site_footer(in.fonts, in.catalogue.site);
    if (clicked) intents.open_product = in.catalogue.products[*clicked].app;
}

}  // namespace orvel
