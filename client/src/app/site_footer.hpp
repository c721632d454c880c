// The operator's footer under the product wall: brand, tagline, introduction and contact rows.
#pragma once
#include "app/app.hpp"

namespace orvel {

void draw_site_footer(const App& app);

}  // namespace orvel
