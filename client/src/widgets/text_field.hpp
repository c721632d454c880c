// The framed single-line text edit, and the caret it paints in place of ImGui's: a blink the
// window can sleep between, and none at all once nobody types.
#pragma once
#include <optional>
#include <string>

#include "fonts/font_install.hpp"
#include "widgets/ui_context.hpp"

namespace orvel::ui {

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

}  // namespace orvel::ui
