/*
 * Draws one button per product, or a spinner with a hint while the list is empty; a click stores
 * that product's app in app.selected.
 */
#include "app/controls.hpp"
#include "app/screens.hpp"

namespace orvel {

void draw_wall(App& app, UiContext& ui) {
    ui::space(8.0f);
    if (app.products.empty()) {
        ui::space(40.0f);
        ui::spinner(ui);
        ui::text(app.fonts, "正在加载产品…", {text_size::body, palette::text_secondary});
        ui::text(app.fonts, "(长时间无内容请到 ⚙ 检查服务器地址)", {text_size::small, palette::text_secondary});
        return;
    }
    for (std::size_t i = 0; i < app.products.size(); ++i) {
        // Buttons share one label, so the index keeps their ImGui IDs apart.
        ImGui::PushID(static_cast<int>(i));
        if (ui::pill_button(app.fonts, "进入 →", {}, "card")) {
            app.selected = app.products[i].app;
        }
        ImGui::PopID();
    }
}

}  // namespace orvel
