// The plans of a product as stacked cards, each with its price and buy button.
#pragma once
#include "app/layer.hpp"

#include <vector>

#include "app/intents.hpp"
#include "fonts/font_install.hpp"
#include "catalog/catalog.hpp"

namespace orvel {

// `order_active` disables every buy button.
void draw_plan_cards(const Fonts& fonts, const std::vector<Plan>& plans, bool order_active, Intents& intents);

}  // namespace orvel
