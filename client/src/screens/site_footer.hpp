// The operator's footer under the product wall: brand, tagline, introduction and contact rows.
#pragma once
#include "app/layer.hpp"

#include <nlohmann/json.hpp>

#include "fonts/font_install.hpp"
#include "catalog/catalog.hpp"

namespace orvel {

void draw_site_footer(const Fonts& fonts, const nlohmann::json& site);

}  // namespace orvel
