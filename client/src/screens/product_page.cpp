#include <algorithm>
#include <optional>
#include <vector>

#include "widgets/centred_row.hpp"
#include "screens/compare_table.hpp"
#include "widgets/controls.hpp"
#include "widgets/cover_image.hpp"
#include "widgets/keyboard.hpp"
#include "app/images.hpp"
#include "screens/plan_cards.hpp"
#include "screens/screens.hpp"

namespace orvel {

namespace {

void section_heading(const Fonts& fonts, const char* title) {
    const ImVec2 bar_size = px(4_pt, 20_pt);
    ui::space(20_pt);
    ui::CentredRow row(bar_size.y);
    row.place(bar_size.y);
    const ImVec2 bar = ImGui::GetCursorScreenPos();
    ImGui::Dummy(bar_size);
    ImGui::GetWindowDrawList()->AddRectFilled(bar, bar + bar_size, ui::paint(palette::accent), px(2_pt));
    row.place(px(text_size::section_title), ImGui::GetStyle().ItemSpacing.x + px(9_pt));
    ui::text(fonts, title, {text_size::section_title, palette::text, true});
    ui::describe_item({.role = ItemRole::Heading});
    row.end();
    ui::space(10_pt);
}

void draw_sections(const Fonts& fonts, const std::vector<IntroSection>& sections,
                   const std::vector<std::optional<ImageView>>& images, float width) {
    const float picture_h = std::clamp(0.36f * width, px(140_pt), px(240_pt));
    section_heading(fonts, "产品亮点");
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const IntroSection& section = sections[i];
        if (i > 0) ui::section_separator();
        if (images[i]) {
            cover_picture(*images[i], width, picture_h, 12_pt);
            ui::space(12_pt);
        }
        if (!section.title.empty()) {
            ui::text_wrapped(fonts, section.title, {text_size::section_title, palette::text, true});
            ui::space(4_pt);
        }
        if (!section.body.empty()) ui::text_wrapped(fonts, section.body, {text_size::body, palette::text_secondary});
    }
}

}  // namespace

void draw_product_page(const PageInput& in, UiContext& ui, ImageSource& images, Intents& intents) {
    const Fonts& fonts = in.fonts;
    const std::string selected = *in.selected;
    const Product missing;
    const auto it = std::find_if(in.catalogue.products.begin(), in.catalogue.products.end(),
                                 [&](const Product& p) { return p.app == selected; });
    const Product& product = it != in.catalogue.products.end() ? *it : missing;

    const std::optional<ImageView> hero = images.picture(product.hero);
    std::vector<std::optional<ImageView>> section_images;
    section_images.reserve(product.intro.size());
    for (const IntroSection& section : product.intro)
        section_images.push_back(images.picture(section.image));

    const float width = ImGui::GetContentRegionAvail().x;
    // Room for the title's focus ring: 6 above and 3 below left it cut off by the top of the area
    // and lying on the tagline.
    ui::space(ui::HEADING_RING_REACH);
    // The title holds the focus when the page opens and when the order panel closes under it, so
    // a screen reader says whose page this is and the keyboard goes on from the top. Its name says
    // it is the page: the card the focus came from is gone, so a reader names no panel around it.
    const std::string& title = product.name.empty() ? selected : product.name;
    const std::string page_name = title + " 产品页";
    ui::describe_item({.role = ItemRole::Panel, .value = page_name});
    ui::focus_heading(fonts, "title", title, {text_size::page_title, palette::text, true});
    ui::name_item(page_name);
    ui::take_focus_on_arrival();
    if (!product.tagline.empty()) {
        ui::space(ui::HEADING_RING_REACH + 2_pt);
        ui::text_wrapped(fonts, product.tagline, {text_size::lead, palette::accent});
    }
    if (hero) {
        ui::space(16_pt);
        cover_picture(*hero, width, std::clamp(0.4f * width, px(160_pt), px(300_pt)), 16_pt);
    }
    if (!product.desc.empty()) {
        ui::space(14_pt);
        ui::text_wrapped(fonts, product.desc, {text_size::lead, palette::text});
    }
    if (!product.intro.empty()) draw_sections(fonts, product.intro, section_images, width);

    section_heading(fonts, "套餐 · 报价");
    if (in.order.panel_shown()) {
        draw_order_panel(fonts, in.order, ui, intents);
        ui::space(12_pt);
    }
    const bool order_active = in.order.open();

    if (!product.compare.tiers.empty()) {
        draw_compare_table(fonts, product.compare, order_active, intents);
    } else if (!product.plans.empty()) {
        draw_plan_cards(fonts, product.plans, order_active, intents);
    } else {
        ui::text_wrapped(fonts, "该产品暂无可售套餐。", {text_size::body, palette::text_secondary});
    }
    ui::space(20_pt);
}

}  // namespace orvel
