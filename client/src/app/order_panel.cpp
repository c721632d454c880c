#include "app/controls.hpp"
#include "app/screens.hpp"

namespace orvel {

void draw_order_panel(App& app, UiContext&) { ui::text(app.fonts, "支付:" + app.order->plan_name); }

}  // namespace orvel
