/*
 * Stacks the site's texts and contact rows downward from the cursor, leaving out an empty tagline,
 * introduction or contact list together with its gap. Contacts are measured before the first is
 * drawn, since the widest label sets one column for them all. Each row then works out its value's
 * wrapped height before placing label, value and button. A copy click writes to the clipboard at
 * once instead of going through an intent.
 */
#include "screens/site_footer.hpp"

#include <algorithm>

#include "widgets/centred_row.hpp"
#include "widgets/controls.hpp"

namespace orvel {

namespace {

constexpr Pt LABEL_CELL_W = 46_pt;
constexpr Pt LABEL_CELL_H = 20_pt;
constexpr Pt LABEL_SIZE = text_size::label;
constexpr Pt COPY_SIZE = text_size::fine;
constexpr Pt COPY_GAP = 8_pt;

// The label column is 46 wide; a longer label widens it for every row, so values never run into a
// label and stay aligned with each other.
float label_column_width(const Fonts& fonts, const std::vector<Contact>& contacts) {
    float width = px(LABEL_CELL_W);
    for (const Contact& c : contacts) width = std::max(width, ui::text_size_of(fonts, c.label, {LABEL_SIZE}).x);
    return width;
}

void draw_contact(const Fonts& fonts, const Contact& contact, float label_w) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const ui::ButtonStyle copy_style{
        .fill = palette::chip, .text_colour = palette::text_secondary, .rounding = 14_pt, .text_size = COPY_SIZE};
    // The copy button's room is taken first; the value wraps in what is left, so a long value can
    // never push the button out of reach.
    const float copy_w = ui::button_width(fonts, "复制", copy_style);
    const float value_x = contact.label.empty() ? 0.0f : label_w + spacing;
    // With 600 pixels available, a label column of 46, spacing 8, gap 8 and a button of 60, the
    // value starts at 54 and gets 600 - 54 - 16 - 60 = 470. The floor of 1 keeps the wrap width
    // positive in a very narrow window.
    const float value_room =
        std::max(1.0f, ImGui::GetContentRegionAvail().x - value_x - (spacing + px(COPY_GAP)) - copy_w);
    const ui::TextStyle value_style{text_size::body, palette::text};
    const float value_h = ui::wrapped_text_size(fonts, contact.value, value_style, value_room).y;

    ui::CentredRow row(std::max(px(MIN_WIDGET_HEIGHT), value_h));
    float gap = 0.0f;
    if (!contact.label.empty()) {
        row.place(px(LABEL_CELL_H));
        const ImVec2 cell = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(label_w, px(LABEL_CELL_H)));
        ui::paint_text(fonts, ImGui::GetWindowDrawList(), cell + ImVec2(0.0f, px(LABEL_CELL_H + LABEL_SIZE) / 2.0f),
                       contact.label, {LABEL_SIZE, palette::text_muted});
        ui::note_item(0, contact.label);
        gap = spacing;
    }
    row.place(value_h, gap);
    {
        // The wrap limit is a window x position, not a width, hence the cursor is added. It must
        // match the room `value_h` was measured with, or the text could outgrow its row. The
        // braces end wrapping before the button.
        const ui::WrapScope wrap(ImGui::GetCursorPosX() + value_room);
        ui::text(fonts, contact.value, value_style);
    }
    row.place(px(MIN_WIDGET_HEIGHT), spacing + px(COPY_GAP));
    if (ui::button(fonts, "复制", copy_style)) ImGui::SetClipboardText(contact.value.c_str());
    ui::name_item("复制 " + (contact.label.empty() ? contact.value : contact.label));
    row.end();
}

}  // namespace

void draw_site_footer(const Fonts& fonts, const nlohmann::json& site) {
    ui::space(30_pt);
    ui::text_wrapped(fonts, site_brand(site), {text_size::footer_brand, palette::text, true});
    if (const std::string tagline = site_tagline(site); !tagline.empty()) {
        ui::space(1_pt);
        ui::text_wrapped(fonts, tagline, {text_size::body, palette::accent});
    }
    if (const std::string intro = site_intro(site); !intro.empty()) {
        ui::space(10_pt);
        ui::text_wrapped(fonts, intro, {text_size::body, palette::text_secondary});
    }
    const std::vector<Contact> contacts = site_contacts(site);
    if (!contacts.empty()) {
        ui::space(16_pt);
        ui::text(fonts, "联系我们", {text_size::body, palette::text, true});
        const float label_w = label_column_width(fonts, contacts);
        for (std::size_t i = 0; i < contacts.size(); ++i) {
            ui::space(10_pt);
            // Every row's button reads the same, so the row index keeps their ImGui ids apart.
            const ui::IdScope id(static_cast<int>(i));
            draw_contact(fonts, contacts[i], label_w);
        }
    }
    ui::space(30_pt);
}

}  // namespace orvel
