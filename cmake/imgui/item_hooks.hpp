// Observer behind ImGui's item hooks. The UI tests install one in ImGuiContext::TestEngine to learn
// where each widget was drawn and what its label was; the program installs one that describes the
// window to screen readers.
#pragma once
#include <string_view>

#include "imgui.h"
#include "imgui_internal.h"

namespace orvel {

// What a control is, where its label and ImGui's own flags do not say it.
// Panel describes no item: it names the panel being drawn (its `value`), the area a reader says
// it enters.
enum class ItemRole { Button, Link, Tab, TextField, PasswordField, Image, Heading, Text, Status, Panel };

struct ItemTraits {
    ItemRole role = ItemRole::Button;
    bool selected = false;   // the tab that is showing
    std::string_view value;  // the text of a plain field (never given for a masked one), a panel's name
    std::string_view news;   // told to a reader when it shows or changes: a status, an order's progress
    bool busy = false;       // shown while a request is in flight: the window is busy
};

class ItemObserver {
public:
    virtual ~ItemObserver() = default;
    virtual void item_add(ImGuiID id, const ImRect& bb, const ImGuiLastItemData* data) = 0;
    virtual void item_info(ImGuiID id, const char* label, ImGuiItemStatusFlags flags) = 0;
    // The name of a control whose visible text does not say what it does: an icon, or one of
    // several buttons with the same text.
    virtual void item_name(ImGuiID /*id*/, std::string_view /*name*/) {}
    // The role, state and value of a control (id 0: the text or picture just noted).
    virtual void item_traits(ImGuiID /*id*/, const ItemTraits& /*traits*/) {}
};

// Installs (or with nullptr removes) the observer of the current context.
void set_item_observer(ItemObserver* observer);

}  // namespace orvel
