#include "widgets/text_field.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "imgui_internal.h"
#include "imgui_stdlib.h"
#include "item_hooks.hpp"
#include "widgets/drawing.hpp"
#include "widgets/input_method_rule.hpp"
#include "widgets/item_notes.hpp"
#include "widgets/keyboard.hpp"
#include "widgets/scopes.hpp"
#include "widgets/text.hpp"
#include "widgets/theme.hpp"

namespace orvel::ui {

namespace {

// The caret's blink: on for the first half of each second after the last edit or caret move, then
// steady after a while without typing, so a focused field costs no frames while nobody types.
constexpr float CARET_PERIOD = 1.0f;
constexpr float CARET_ON = 0.5f;
constexpr float CARET_TIMEOUT = 5.0f;
// ImGui restarts its caret timer at this value on every edit (it keeps its caret steady a while).
constexpr float IMGUI_CARET_RESET = -0.30f;

struct CaretState {
    bool on = false;
    std::optional<float> until_change;  // seconds; none once the caret has stopped blinking
};

// The focused field's caret now. None while no text field has focus.
std::optional<CaretState> caret_state() {
    ImGuiContext& g = *GImGui;
    const ImGuiInputTextState* state = ImGui::GetInputTextState(g.ActiveId);
    if (!state) return std::nullopt;
    const float since_reset = std::max(0.0f, state->CursorAnim - IMGUI_CARET_RESET);
    if (since_reset >= CARET_TIMEOUT) return CaretState{true, std::nullopt};
    const float phase = std::fmod(since_reset, CARET_PERIOD);
    const bool on = phase < CARET_ON;
    // The timeout falls on an edge (a whole period), where an "off" half ends anyway.
    return CaretState{on, (on ? CARET_ON : CARET_PERIOD) - phase};
}

// Any key or click while a field has focus starts the blink again, also one that neither edits nor
// moves the caret (ImGui restarts its timer only for those). This frame's input is ImGui's trail of
// the events it took in NewFrame.
void restart_blink_on_input() {
    ImGuiContext& g = *GImGui;
    ImGuiInputTextState* state = ImGui::GetInputTextState(g.ActiveId);
    if (!state) return;
    for (const ImGuiInputEvent& e : g.InputEventsTrail) {
        const bool pressed = (e.Type == ImGuiInputEventType_Key && e.Key.Down) ||
                             (e.Type == ImGuiInputEventType_MouseButton && e.MouseButton.Down) ||
                             e.Type == ImGuiInputEventType_Text;
        if (pressed) {
            state->CursorAnimReset();
            return;
        }
    }
}

// The caret of the text edit just drawn (which must be the active one), 2 points wide, where ImGui
// placed its own: ImGui reports that place for input methods in the same frame.
void paint_caret(ImU32 colour) {
    restart_blink_on_input();
    const auto caret = caret_state();
    const ImGuiPlatformImeData& ime = GImGui->PlatformImeData;
    if (!caret || !caret->on || !ime.WantVisible) return;
    const float x = ime.InputPos.x + 1.0f;  // ImGui reports one pixel left of its caret
    const float top = ime.InputPos.y + 1.0f;
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x, top), ImVec2(x + px(2_pt), top + ime.InputLineHeight - 2.0f), colour);
}

// ImGui drops the characters of the frame in which a field is activated through navigation (they
// could be the key that activated it). After Tab they are only what was typed next, and a quick
// typist on a slow machine (software OpenGL, a busy virtual machine) would lose the first letters:
// hand them back to the queue, ahead of anything typed since, for the field's next frame.
void keep_typing_after_tab(ImGuiID field) {
    ImGuiContext& g = *GImGui;
    ImVector<ImWchar>& typed = g.IO.InputQueueCharacters;
    if (typed.empty() || g.ActiveId == field || g.NavActivateId != field ||
        !(g.NavActivateFlags & ImGuiActivateFlags_FromTabbing))
        return;
    for (int i = typed.Size - 1; i >= 0; --i) {
        ImGuiInputEvent e;
        e.Type = ImGuiInputEventType_Text;
        e.Source = ImGuiInputSource_Keyboard;
        e.EventId = g.InputEventsNextEventId++;
        e.Text.Char = typed[i];
        g.InputEventsQueue.push_front(e);
    }
    typed.resize(0);
}

}  // namespace

bool text_field(const Fonts& fonts, const char* id, std::string& value, bool masked, const char* hint,
                const char* name) {
    const ImVec2 margin = px(10_pt, 7_pt);
    const float inner_pad_y = px(3_pt);
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 size(width, px(text_size::body) + 2.0f * inner_pad_y + 2.0f * margin.y);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(pos, pos + size, paint(palette::field), px(8_pt));
    dl->AddRect(pos, pos + size, paint(palette::divider), px(8_pt), 0, px(1_pt));

    ImGui::SetCursorScreenPos(pos + margin);
    bool entered = false;
    {
        const FontScope font(fonts.regular, text_size::body);
        StyleVars vars;
        vars.push(ImGuiStyleVar_FramePadding, ImVec2(0.0f, inner_pad_y)).push(ImGuiStyleVar_FrameBorderSize, 0.0f);
        // ImGui's own caret is 1 px and blinks 0.8 s on, 0.4 s off; ours is painted below instead.
        const ImU32 caret_colour = ImGui::GetColorU32(ImGuiCol_InputTextCursor);
        StyleColours colours;
        colours.push(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0))
            .push(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0))
            .push(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0))
            .push(ImGuiCol_TextDisabled, rgb(palette::text_muted))
            .push(ImGuiCol_InputTextCursor, IM_COL32(0, 0, 0, 0));
        ImGui::SetNextItemWidth(width - 2.0f * margin.x);
        ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue;
        if (masked) flags |= ImGuiInputTextFlags_Password;
        const ImGuiID field = ImGui::GetID(id);
        note_text_field(field, masked);
        keep_typing_after_tab(field);
        entered = hint ? ImGui::InputTextWithHint(id, hint, &value, flags) : ImGui::InputText(id, &value, flags);
        if (name) name_item(name);
        describe_item({.role = masked ? ItemRole::PasswordField : ItemRole::TextField,
                       .value = masked ? std::string_view() : std::string_view(value)});
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
        if (ImGui::IsItemActive()) paint_caret(caret_colour);
        focus_ring(pos, pos + size, px(8_pt));
    }
    // Continue below the frame, not below the inner edit.
    ImGui::SetCursorScreenPos(pos);
    ImGui::Dummy(size);
    return entered;
}

bool labelled_field(const Fonts& fonts, const char* label, std::string& value, bool masked, const char* hint) {
    text(fonts, label, {text_size::small, palette::text_secondary});
    space(2_pt);
    const std::string id = std::string("##") + label;
    const bool entered = text_field(fonts, id.c_str(), value, masked, hint, label);
    space(8_pt);
    return entered;
}

std::optional<Clock::duration> caret_blink_wait() {
    const auto caret = caret_state();
    if (!caret || !caret->until_change) return std::nullopt;
    // A little past the edge, so the frame that wakes there sees the caret already switched.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(*caret->until_change + 0.01f));
}

}  // namespace orvel::ui
