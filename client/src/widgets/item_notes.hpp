// What the controls tell whoever observes the items drawn (the UI tests, the screen readers' tree):
// a painted item's visible text, a name where that text is not enough, and what the item is.
// Each is free when nobody observes.
#pragma once
#include <string_view>

#include "imgui.h"
#include "item_hooks.hpp"
#include "fonts/font_install.hpp"

namespace orvel::ui {

// Lets the UI tests find painted items by their visible text. Free when no test observes.
void note_item(ImGuiID id, std::string_view label);
// Names the item just drawn where its visible text is not enough ("⚙" is "服务器设置", each "购买"
// says which plan it buys), for tooltips and whoever observes the items.
void name_item(std::string_view name);
// Says what the item just drawn is (a tab, a heading, the status line) and its state, for whoever
// observes the items; after a text or a picture, of the one just noted.
void describe_item(const ItemTraits& traits);
// The name as a tooltip, while the item just drawn is hovered or has the keyboard focus.
void name_tooltip(const Fonts& fonts, std::string_view name);

}  // namespace orvel::ui
