// Whether the system's input method may see what is typed. Windows' own password boxes switch it
// off: a Pinyin input method would otherwise hold a password in its composition, and one with
// cloud candidates could send it off the machine.
#pragma once

namespace orvel {

enum class FocusedField { None, Plain, Masked };

// The text field that has keyboard focus in the current ImGui frame.
FocusedField focused_field();

// The field the keyboard is in or is being moved to: ImGui resolves Tab and programmatic focus at
// the start of the next frame and activates the field only when it is next drawn, while the
// keystrokes after Tab already reach the input method. Masked when either of them is masked.
FocusedField keyboard_field();

// Text fields tell keyboard_field() what they are: called by the field just drawn (its id).
void note_text_field(unsigned id, bool masked);

// Masked: off. A plain field or no field: on (the e-mail and address fields keep the input method).
constexpr bool input_method_allowed(FocusedField field) { return field != FocusedField::Masked; }

}  // namespace orvel
