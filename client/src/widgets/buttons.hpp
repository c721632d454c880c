// The buttons: painted pills (the main action, the tabs) and toolkit buttons (plain, ghost, chip).
// A `label` is our own fixed text, and ImGui's label rules apply to it ("##" hides what follows);
// `id` distinguishes repeats. Sizes are in points where their type is Pt.
#pragma once
#include <optional>

#include "imgui.h"
#include "fonts/font_install.hpp"
#include "widgets/theme.hpp"

namespace orvel::ui {

struct PillStyle {
    Pt height = MIN_WIDGET_HEIGHT;
    std::optional<unsigned> fill;  // none: transparent
    unsigned fill_alpha = 255;
    unsigned text_colour = palette::text;
    Pt min_width;
    bool full_width = false;
};
// A painted rounded button. `label` is our own fixed text; `id` distinguishes repeats.
bool pill_button(const Fonts& fonts, const char* label, const PillStyle& style, const char* id = nullptr);
bool primary_button(const Fonts& fonts, const char* label);
bool tab_pill(const Fonts& fonts, const char* label, bool selected);

// A toolkit button: fill, text colour and corner radius of the caller, at least 34 high.
struct ButtonStyle {
    unsigned fill = palette::chip;
    unsigned fill_alpha = 255;
    unsigned text_colour = palette::text;
    Pt rounding = 10_pt;
    Pt text_size = text_size::button;
    Pt extra_padding;  // on each side beyond the usual padding: wider short labels
};
bool button(const Fonts& fonts, const char* label, const ButtonStyle& style = {});
// The width button() will take for `label`, for rows that reserve room before they draw.
float button_width(const Fonts& fonts, const char* label, const ButtonStyle& style = {});
bool ghost_button(const Fonts& fonts, const char* label, unsigned text_colour = palette::text_secondary);
bool chip_button(const Fonts& fonts, const char* label, bool highlighted);

}  // namespace orvel::ui
