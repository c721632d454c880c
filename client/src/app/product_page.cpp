/*
 * Draws the selection as a title, then any order's panel; app.selected must hold a value.
 */
#include "app/controls.hpp"
#include "app/screens.hpp"

namespace orvel {

void draw_product_page(App& app, UiContext& ui) {
    ui::text(app.fonts, *app.selected, {29.0f, palette::text, true});
    if (app.order) draw_order_panel(app, ui);
}

}  // namespace orvel
