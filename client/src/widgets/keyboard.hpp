// Keyboard use of the window: navigation switched on, the focus ring every control draws, and
// where focus goes when a window opens, a block of controls appears or the focused control goes away.
// Focus itself is ImGui's (its navigation id and cursor); these helpers only steer it.
#pragma once
#include "imgui.h"

namespace orvel::ui {

// Tab, arrows, Enter, Space and Escape drive the controls. Called once at start, for the real
// window and the headless tests alike.
void enable_keyboard(ImGuiIO& io);

// ImGui::NewFrame, with every key pressed taken with the modifiers it was pressed with. A chord
// sent in one burst (remote-desktop clients and automation tools send Shift down, Tab down, Shift
// up, Tab up at once) can reach a frame with Shift already up again: ImGui takes each frame's
// modifiers as they stand after its events, and would see a plain Tab. What came after a key
// press and changes a modifier waits for the next frame.
void new_frame();

// True while the item just drawn has the focus and the keyboard is in use (ImGui shows its
// navigation cursor after a key moves focus and hides it on the next mouse click).
bool keyboard_focused();

// The focus ring around the item just drawn, when keyboard_focused(): accent, 2 points thick, a
// small gap outside [min, max] (the control's frame, which may reach past its item), its corners
// following the control's own `rounding` (pixels).
void focus_ring(ImVec2 min, ImVec2 max, float rounding);

// Right after the current window's Begin: when it has just opened, no control of it has the focus
// until the user gives it one. ImGui would put the focus on its first control, unseen, and the first
// Tab would then only show it there, with nothing moving and nothing for a screen reader to say.
void open_without_focus();

// Puts the focus on the next item when the current window has just opened: a dialog's first
// field or its selected tab.
void focus_next_on_window_open();

// Puts the focus on the next item when a block of controls named `id` (in the current ID scope)
// is drawn for the first time after a frame without it: a panel that replaces the control that
// opened it keeps the keyboard user in place.
void focus_next_when_shown(const char* id);

// Gives the focus back to the item just drawn if it was the window's last focused item and the
// window has just opened again (a wall the user comes back to shows the card that was opened).
void refocus_on_return();

// Gives the focus to the item just drawn when the user arrives at it without a focus of their
// own: its window has just opened (a page that replaced the wall), or the focused control of its
// window went away in the last frame ("完成" and the order panel with it). The keyboard user and
// a screen reader then start from a named place instead of nowhere.
void take_focus_on_arrival();

// After every window has drawn: true when the focus moves in the next frame: ImGui has been asked
// to move it (Tab, a panel that focuses its first control), the window that has it is gone, or its
// control went away and a page takes it back (take_focus_on_arrival).
bool focus_moves_next_frame();

// True on the frame the user asks to go back: Escape, or Alt+Left.
bool back_pressed();

// Before anything is drawn: a mouse click hides the focus ring, also when it lands on the control
// that has the focus; Tab while no control has the focus starts at the first control (ImGui would
// look for the control after the focused one, and find none).
void begin_frame_focus();
// After every window has drawn: a focused control that was not drawn this frame (its screen
// changed, or it was replaced) leaves no control focused, so Enter presses nothing.
void drop_vanished_focus();

}  // namespace orvel::ui
