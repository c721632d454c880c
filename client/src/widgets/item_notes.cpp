/*
 * Reports drawn items to the observer held in ImGui's TestEngine pointer, keyed by item ID, while
 * TestEngineHookItems is on.
 */
#include "widgets/item_notes.hpp"

#include <string>

#include "imgui_internal.h"
#include "widgets/keyboard.hpp"
#include "widgets/text.hpp"

namespace orvel::ui {

void note_item(ImGuiID id, std::string_view label) {
    ImGuiContext& g = *GImGui;
    if (!g.TestEngineHookItems) return;
    // The hook reads a null-terminated string, which a string_view need not be.
    const std::string copy(label);
    ImGuiTestEngineHook_ItemInfo(&g, id, copy.c_str(), g.LastItemData.StatusFlags);
}

void name_item(std::string_view name) {
    ImGuiContext& g = *GImGui;
    if (!g.TestEngineHookItems) return;
    // Unchecked cast: while the hooks are on, TestEngine must point to an ItemObserver.
    static_cast<ItemObserver*>(g.TestEngine)->item_name(g.LastItemData.ID, name);
}

void describe_item(const ItemTraits& traits) {
    ImGuiContext& g = *GImGui;
    if (!g.TestEngineHookItems) return;
    static_cast<ItemObserver*>(g.TestEngine)->item_traits(g.LastItemData.ID, traits);
}

void name_tooltip(const Fonts& fonts, std::string_view name) {
    // Comes before the early return, so observers get the name even when no tooltip shows.
    name_item(name);
    if (!ImGui::IsItemHovered() && !keyboard_focused()) return;
    ImGui::BeginTooltip();
    text(fonts, name);
    ImGui::EndTooltip();
}

}  // namespace orvel::ui
