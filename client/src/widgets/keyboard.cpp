#include "widgets/keyboard.hpp"

#include "imgui_internal.h"
#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace orvel::ui {

namespace {

// Whether the current window shares its keyboard focus with the window that has it now: a panel
// must not pull the focus out of a dialog the user is typing in.
bool focus_is_here() {
    const ImGuiContext& g = *GImGui;
    return !g.NavWindow || g.NavWindow->RootWindow == g.CurrentWindow->RootWindow;
}

// Where drop_vanished_focus() notes the frame in which it left a window without a focused control.
ImGuiID dropped_key() { return ImHashStr("orvel/focus-dropped"); }

void focus_item_keeping_cursor(ImGuiID id, ImGuiWindow* window) {
    ImGuiContext& g = *GImGui;
    const bool cursor_visible = g.NavCursorVisible;  // shown again only if the keyboard was in use
    ImGui::SetFocusID(id, window);
    g.NavCursorVisible = cursor_visible;
    g.NavIdIsAlive = true;
}

}  // namespace

void enable_keyboard(ImGuiIO& io) { io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard; }

namespace {

bool is_modifier(ImGuiKey key) {
    switch (key) {
    case ImGuiMod_Ctrl:
    case ImGuiMod_Shift:
    case ImGuiMod_Alt:
    case ImGuiMod_Super:
    case ImGuiKey_LeftCtrl:
    case ImGuiKey_RightCtrl:
    case ImGuiKey_LeftShift:
    case ImGuiKey_RightShift:
    case ImGuiKey_LeftAlt:
    case ImGuiKey_RightAlt:
    case ImGuiKey_LeftSuper:
    case ImGuiKey_RightSuper:
        return true;
    default:
        return false;
    }
}

// Where the events that must wait begin: the first modifier change after the first key press in
// `queue` (its size when there is none).
int first_to_hold(const ImVector<ImGuiInputEvent>& queue) {
    bool pressed = false;
    for (int n = 0; n < queue.Size; ++n) {
        const ImGuiInputEvent& e = queue[n];
        if (e.Type != ImGuiInputEventType_Key) continue;
        if (!is_modifier(e.Key.Key)) {
            pressed = pressed || e.Key.Down;
        } else if (pressed) {
            return n;
        }
    }
    return queue.Size;
}

}  // namespace

void new_frame() {
    ImGuiContext& g = *GImGui;
    ImVector<ImGuiInputEvent>& queue = g.InputEventsQueue;
    const int hold = first_to_hold(queue);
    ImVector<ImGuiInputEvent> held;
    for (int n = hold; n < queue.Size; ++n) held.push_back(queue[n]);
    queue.resize(hold);
    ImGui::NewFrame();
    // Behind whatever this frame left of the queue, in their order.
    for (const ImGuiInputEvent& e : held) queue.push_back(e);
}

bool keyboard_focused() {
    const ImGuiContext& g = *GImGui;
    const ImGuiID id = g.LastItemData.ID;
    return id != 0 && id == g.NavId && g.NavCursorVisible && !(g.LastItemData.ItemFlags & ImGuiItemFlags_NoNav) &&
           !g.CurrentWindow->DC.NavHideHighlightOneFrame;
}

void focus_ring(ImVec2 min, ImVec2 max, float rounding) {
    if (!keyboard_focused()) return;
    const ImGuiWindow* window = GImGui->CurrentWindow;
    const float thickness = px(2_pt);
    const float offset = px(2_pt) + thickness / 2.0f;  // a 2-point gap between control and ring
    // The ring lies outside the control (and [min, max] may be larger than the control), so it may
    // leave the control's window, but never the area that window scrolls in (it would paint over
    // the top bar).
    ImRect clip = window->ClipRect;
    clip.Add(ImRect(min, max));
    clip.Expand(offset + thickness);
    if ((window->Flags & ImGuiWindowFlags_ChildWindow) && window->ParentWindow) clip.ClipWith(window->ParentWindow->ClipRect);
    ImDrawList* dl = window->DrawList;
    dl->PushClipRect(clip.Min, clip.Max, false);
    dl->AddRect(min - ImVec2(offset, offset), max + ImVec2(offset, offset), paint(palette::accent), rounding + offset, 0,
                thickness);
    dl->PopClipRect();
}

void open_without_focus() {
    ImGuiContext& g = *GImGui;
    if (!g.CurrentWindow->Appearing || g.NavWindow != g.CurrentWindow || !g.NavInitRequest) return;
    // The request to focus its first control, made as it opened, is withdrawn before any control
    // can answer it.
    g.NavInitRequest = false;
    g.NavInitResult.ID = 0;
}

void focus_next_on_window_open() {
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
}

void focus_next_when_shown(const char* id) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID(id);
    const int frame = ImGui::GetFrameCount();
    const int last_shown = storage->GetInt(key, -2);
    storage->SetInt(key, frame);
    if (last_shown != frame - 1 && focus_is_here()) ImGui::SetKeyboardFocusHere();
}

void refocus_on_return() {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    const ImGuiID id = g.LastItemData.ID;
    if (!window->Appearing || id == 0 || window->NavLastIds[0] != id || !focus_is_here()) return;
    focus_item_keeping_cursor(id, window);
}

void take_focus_on_arrival() {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    const ImGuiID id = g.LastItemData.ID;
    if (id == 0 || !focus_is_here()) return;
    ImGuiStorage& storage = window->RootWindow->StateStorage;
    const bool dropped = g.NavId == 0 && storage.GetInt(dropped_key(), -1) == g.FrameCount - 1;
    // A window that opens on a focus of its own (the wall's card, a dialog's field) keeps it.
    const bool arrived = window->Appearing && (g.NavId == 0 || !g.NavIdIsAlive);
    if (!dropped && !arrived) return;
    storage.SetInt(dropped_key(), -1);
    focus_item_keeping_cursor(id, window);
}

bool focus_moves_next_frame() {
    const ImGuiContext& g = *GImGui;
    if (g.NavMoveSubmitted || g.NavInitRequest) return true;
    if (!g.NavWindow) return false;
    ImGuiWindow* root = g.NavWindow->RootWindow;
    return !root->Active || root->StateStorage.GetInt(dropped_key(), -1) == g.FrameCount;
}

bool back_pressed() {
    return ImGui::IsKeyPressed(ImGuiKey_Escape, false) || ImGui::IsKeyChordPressed(ImGuiMod_Alt | ImGuiKey_LeftArrow);
}

void begin_frame_focus() {
    ImGuiContext& g = *GImGui;
    for (const bool clicked : g.IO.MouseClicked)
        if (clicked) g.NavCursorVisible = false;
    if (g.NavId == 0 && g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_IsTabbing) &&
        !(g.NavMoveFlags & ImGuiNavMoveFlags_FocusApi) && g.NavTabbingDir == +1)
        g.NavTabbingDir = 0;
}

void drop_vanished_focus() {
    ImGuiContext& g = *GImGui;
    if (g.NavId == 0 || g.NavIdIsAlive || !g.NavWindow) return;
    // A focus change already on its way settles it; a closed window hands the focus back to the
    // window beneath (ImGui restores the control that was focused there).
    if (g.NavMoveSubmitted || g.NavInitRequest || g.NavInitResult.ID != 0) return;
    ImGuiWindow* root = g.NavWindow->RootWindow;
    if (!root->Active) return;
    // The window keeps the focus with none of its controls focused: left to ImGui, a child area
    // that went away (the wall, a page) would hand it to whatever control the window had before.
    ImGui::FocusWindow(root);
    g.NavId = 0;
    root->StateStorage.SetInt(dropped_key(), g.FrameCount);
}

}  // namespace orvel::ui
