/*
 * Classifies the active item through ImGui's internal text-input state; an active item without
 * such state counts as no field.
 */
#include "widgets/input_method_rule.hpp"

#include "imgui.h"
#include "imgui_internal.h"

namespace orvel {

FocusedField focused_field() {
    ImGuiContext& g = *GImGui;
    const ImGuiInputTextState* state = ImGui::GetInputTextState(g.ActiveId);
    if (!state) return FocusedField::None;
    return (state->Flags & ImGuiInputTextFlags_Password) ? FocusedField::Masked : FocusedField::Plain;
}

}  // namespace orvel
