// Text drawn as data, in the theme's sizes and colours: one line, or wrapped the way Chinese is
// (between any two characters; other text at blanks), and the sizes layouts reserve for it.
// Sizes are in points where their type is Pt, in pixels where it is float or ImVec2.
#pragma once
#include <string_view>
#include <vector>

#include "imgui.h"
#include "fonts/font_install.hpp"
#include "widgets/theme.hpp"

namespace orvel::ui {

struct TextStyle {
    Pt size = text_size::body;
    unsigned colour = palette::text;
    bool strong = false;
};

// Text drawn as data. Wraps (Chinese between any two characters, other text at blanks) while a
// text wrap position is pushed; otherwise one line.
void text(const Fonts& fonts, std::string_view s, TextStyle style = {});
// Text wrapped at the right edge of the current column.
void text_wrapped(const Fonts& fonts, std::string_view s, TextStyle style = {});
// A heading wrapped like text_wrapped() that can hold the keyboard focus (item `id`) without being
// a stop of Tab: where a screen puts the focus when it replaces another (see take_focus_on_arrival).
void focus_heading(const Fonts& fonts, const char* id, std::string_view s, TextStyle style);
// The margin between a focus_heading's text and its focus ring, as other rings have one between
// their text and the frame they surround; and how far the ring reaches past the text above and
// below (margin, gap and line): the least space a screen leaves there.
inline constexpr Pt HEADING_RING_MARGIN_X = 10_pt;
inline constexpr Pt HEADING_RING_MARGIN_Y = 4_pt;
inline constexpr Pt HEADING_RING_REACH = HEADING_RING_MARGIN_Y + 4_pt;
// The lines `s` breaks into at `width`, in the current font and size.
std::vector<std::string_view> wrap_lines(std::string_view s, float width);
// The size text() takes for `s` when wrapped at `wrap_width` (lines and the gaps between them),
// for layouts that must reserve a height before they draw.
ImVec2 wrapped_text_size(const Fonts& fonts, std::string_view s, TextStyle style, float wrap_width);
// Text wrapped at `width` from the cursor, every line centred in that width; the same lines and
// height as text() gives it at that width.
void text_centred(const Fonts& fonts, std::string_view s, TextStyle style, float width);
// Text painted at a position (for painted cards), its left-bottom corner at `left_bottom`.
void paint_text(const Fonts& fonts, ImDrawList* dl, ImVec2 left_bottom, std::string_view s, TextStyle style);
ImVec2 text_size_of(const Fonts& fonts, std::string_view s, TextStyle style);

}  // namespace orvel::ui
