#include "widgets/input_method_rule.hpp"

#include "imgui.h"
#include "imgui_internal.h"

namespace orvel {

namespace {

// Kept in the state storage of the field's window, under a key of its own beside the field's id.
enum FieldKind : int { NotAField = 0, PlainField = 1, MaskedField = 2 };

ImGuiID kind_key(ImGuiID id) { return ImHashStr("orvel.text-field-kind", 0, id); }

FocusedField kind_of(const ImGuiWindow* window, ImGuiID id) {
    if (!window || id == 0) return FocusedField::None;
    switch (window->StateStorage.GetInt(kind_key(id), NotAField)) {
    case MaskedField: return FocusedField::Masked;
    case PlainField: return FocusedField::Plain;
    default: return FocusedField::None;
    }
}

// The item a navigation move submitted in this frame lands on when ImGui applies it at the start
// of the next one, chosen as ImGui chooses it (the best in the window, else in another, else the
// first item when Tab wraps around).
const ImGuiNavItemData* pending_move_result(const ImGuiContext& g) {
    if (!g.NavMoveSubmitted) return nullptr;
    if (g.NavMoveResultLocal.ID != 0) return &g.NavMoveResultLocal;
    if (g.NavMoveResultOther.ID != 0) return &g.NavMoveResultOther;
    if ((g.NavMoveFlags & ImGuiNavMoveFlags_IsTabbing) && (g.NavTabbingCounter == 1 || g.NavTabbingDir == 0) &&
        g.NavTabbingResultFirst.ID != 0)
        return &g.NavTabbingResultFirst;
    return nullptr;
}

FocusedField stricter(FocusedField a, FocusedField b) {
    if (a == FocusedField::Masked || b == FocusedField::Masked) return FocusedField::Masked;
    if (a == FocusedField::Plain || b == FocusedField::Plain) return FocusedField::Plain;
    return FocusedField::None;
}

}  // namespace

FocusedField focused_field() {
    ImGuiContext& g = *GImGui;
    const ImGuiInputTextState* state = ImGui::GetInputTextState(g.ActiveId);
    if (!state) return FocusedField::None;
    return (state->Flags & ImGuiInputTextFlags_Password) ? FocusedField::Masked : FocusedField::Plain;
}

FocusedField keyboard_field() {
    const ImGuiContext& g = *GImGui;
    FocusedField target = FocusedField::None;
    if (const ImGuiNavItemData* result = pending_move_result(g)) target = kind_of(result->Window, result->ID);
    // An activation handed on to the next frame, or one the field takes when it is next drawn.
    if (target == FocusedField::None) target = kind_of(g.NavWindow, g.NavNextActivateId);
    if (target == FocusedField::None && g.NavActivateId != g.ActiveId) target = kind_of(g.NavWindow, g.NavActivateId);
    return stricter(focused_field(), target);
}

void note_text_field(unsigned id, bool masked) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->StateStorage.SetInt(kind_key(id), masked ? MaskedField : PlainField);
}

}  // namespace orvel
