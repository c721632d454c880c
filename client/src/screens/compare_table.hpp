// A product's comparison table: one column per tier with its price and buy button, one row per feature.
#pragma once
#include "app/layer.hpp"

#include "app/intents.hpp"
#include "fonts/font_install.hpp"
#include "catalog/catalog.hpp"

namespace orvel {

struct CompareGeometry {
    float first;  // width of the feature-name column
    float tier;   // width of each tier column
};

// Column widths in pixels for a column `width` pixels wide and `tiers` tiers (at least one), at
// display scale `scale`. Tier columns never get narrower than 96 points, so with many tiers the
// table is wider than the column.
CompareGeometry compare_geometry(float width, std::size_t tiers, float scale = 1.0f);

// `order_active` disables every buy button.
void draw_compare_table(const Fonts& fonts, const Compare& compare, bool order_active, Intents& intents);

}  // namespace orvel
