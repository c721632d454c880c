// Observer behind ImGui's item hooks. The UI tests install one in ImGuiContext::TestEngine to learn
// where each widget was drawn and what its label was; the program itself installs none.
#pragma once
#include <string_view>

#include "imgui.h"
#include "imgui_internal.h"

namespace orvel {

class ItemObserver {
public:
    virtual ~ItemObserver() = default;
    virtual void item_add(ImGuiID id, const ImRect& bb, const ImGuiLastItemData* data) = 0;
    virtual void item_info(ImGuiID id, const char* label, ImGuiItemStatusFlags flags) = 0;
    // The name of a control whose visible text does not say what it does: an icon, or one of
    // several buttons with the same text.
    virtual void item_name(ImGuiID /*id*/, std::string_view /*name*/) {}
};

// Installs (or with nullptr removes) the observer of the current context.
void set_item_observer(ItemObserver* observer);

}  // namespace orvel
