/*
 * Draws the server address dialog, editing the caller's `input` in place and reporting a save only
 * through `intents.save_server`.
 */
#include "widgets/controls.hpp"
#include "widgets/keyboard.hpp"
#include "screens/screens.hpp"

namespace orvel {

void draw_server_window(const Fonts& fonts, const std::string& server, std::string& input, bool* open,
                        Intents& intents) {
    const ui::Dialog dialog(fonts, "服务器设置", "服务器设置###server", open, 380_pt);
    ui::space(2_pt);
    ui::text(fonts, "认证服务器地址", {text_size::body, palette::text_muted});
    ui::space(4_pt);
    // Enter in the field saves, as it submits the account forms.
    ui::focus_next_on_window_open();
    const bool entered = ui::text_field(fonts, "##server", input, false, "https://…", "认证服务器地址");
    ui::space(12_pt);
    // The button comes first because `||` skips its right side; with `entered` first, the button
    // would go undrawn on the frame Enter is pressed.
    if (ui::primary_button(fonts, "保存并重连") || entered) intents.save_server = true;
    ui::space(8_pt);
    ui::text(fonts, "当前:" + server, {text_size::fine, palette::text_muted});
}

}  // namespace orvel
