// The shared controls every screen is built from. Texts given to these functions are drawn as
// data; only the `id` arguments become ImGui identifiers. Sizes are in points where their type is
// Pt, in pixels where it is float or ImVec2 (see widgets/points.hpp).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "item_hooks.hpp"
#include "fonts/font_install.hpp"
#include "widgets/scopes.hpp"
#include "widgets/theme.hpp"
#include "widgets/ui_context.hpp"

namespace orvel::ui {

// The face for normal or strong text.
ImFont* font_for(const Fonts& fonts, bool strong);
// A colour for hand-painted shapes; it fades with the disabled look like the widgets do.
ImU32 paint(unsigned hex, unsigned alpha = 255);

// Vertical gap of `amount` on top of the usual item spacing.
void space(Pt amount);
// Horizontal gap before the next item on the same line.
void same_line(Pt gap);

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

// Lets the UI tests find painted items by their visible text. Free when no test observes.
void note_item(ImGuiID id, std::string_view label);
// Names the item just drawn where its visible text is not enough ("⚙" is "服务器设置", each "购买"
// says which plan it buys), for tooltips and whoever observes the items.
void name_item(std::string_view name);
// Says what the item just drawn is (a tab, a heading, the status line) and its state, for whoever
// observes the items; after a text or a picture, of the one just noted.
void describe_item(const ItemTraits& traits);
// The name as a tooltip, while the item just drawn is hovered or has the keyboard focus.
void name_tooltip(const Fonts& fonts, std::string_view name);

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

// The framed single-line text edit. Returns true when Enter was pressed in it. `name` says what
// goes in it when a text beside it, not its own, tells the user (see name_item).
bool text_field(const Fonts& fonts, const char* id, std::string& value, bool masked, const char* hint,
                const char* name = nullptr);
// Small label, 2 of space, the framed field, 8 of space.
bool labelled_field(const Fonts& fonts, const char* label, std::string& value, bool masked, const char* hint);

// How long the caret of the focused text field stays as it is: it blinks 0.5 s on, 0.5 s off, and
// the window needs a frame only at those edges. After 5 s without a key or click it stays on, as
// Windows' own carets do, and needs no frames at all. None then, and while no text field has focus.
std::optional<Clock::duration> caret_blink_wait();

void section_separator();
// Where a busy indicator gets its frames. Borrowed: from whatever else is drawing (a request in
// flight repaints every 120 ms); an idle window must not be kept awake by it. Still: the wait has
// ended without an answer, so it stands at rest and asks for nothing. Ticking: an eighth turn each
// second, for waits that can last hours; its frames coincide with the once-a-second repaint that
// such a wait already has.
enum class SpinnerFrames { Borrowed, Still, Ticking };
// The side of the square a spinner of `radius` takes, for rows that centre it before it is drawn.
constexpr Pt spinner_side(Pt radius) { return radius * 2.0f + 4_pt; }
void spinner(UiContext& ui, Pt radius = 8_pt, unsigned colour = palette::accent,
             SpinnerFrames frames = SpinnerFrames::Borrowed);

// Begins one of the window's fixed full-width panels (the top bar, the central area): square and
// borderless on the panel colour, never moved or brought in front of a dialog. The caller places
// and sizes it first and ends it with ImGui::End().
void begin_panel(const char* id, ImVec2 padding, ImGuiWindowFlags extra_flags);
// Begins a full-width area of the panel (the top bar, the central area) from the cursor down:
// as tall as its content with ImGuiChildFlags_AutoResizeY, else the rest of the panel. Tab and the
// arrow keys go through it as through the panel. The caller ends it with ImGui::EndChild().
void begin_area(const char* id, ImVec2 padding, ImGuiChildFlags extra_child_flags, ImGuiWindowFlags extra_flags);

// For its lifetime: a centred column at most layout::CONTENT_COLUMN_WIDTH wide inside the scroll
// area, disabled while busy.
class ContentColumn {
public:
    explicit ContentColumn(bool busy);
    ~ContentColumn();
    ContentColumn(const ContentColumn&) = delete;
    ContentColumn& operator=(const ContentColumn&) = delete;

private:
    std::optional<DisabledScope> disabled_;
};

// For its lifetime: a floating window centred on the main window, with a fixed content width, a
// title row with a close button (which clears `*open`), the window fill, border, rounding and a
// soft shadow.
class Dialog {
public:
    Dialog(const Fonts& fonts, const char* title, const char* id, bool* open, Pt content_width);
    ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

private:
    std::optional<Backdrop> backdrop_;
};

inline void pointing_hand_if_hovered() {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

}  // namespace orvel::ui
