// Drawing entry points of the screens and windows, called by the frame loop. Each draws from App and
// may change it in response to the user; none keeps state of its own between frames.
#pragma once
#include "app/app.hpp"

namespace orvel {

// Returns the height the bar took at the top of the window.
float draw_top_bar(App& app, UiContext& ui);
void draw_wall(App& app, UiContext& ui);
void draw_product_page(App& app, UiContext& ui);
// Below "套餐 · 报价" while an order is shown.
void draw_order_panel(App& app, UiContext& ui);
void draw_account_window(App& app, UiContext& ui);
void draw_server_window(App& app, UiContext& ui);

}  // namespace orvel
