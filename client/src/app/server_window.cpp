/*
 * Draws the dialog for changing the service address. The save button or Enter takes a trimmed copy
 * of the field, makes it the address in use and writes it to the settings file. It then empties
 * the product list and withdraws the mark that a catalogue was requested.
 */
#include "app/controls.hpp"
#include "app/screens.hpp"
#include "config.hpp"
#include "files/local_files.hpp"

namespace orvel {

void draw_server_window(App& app, UiContext&) {
    const Fonts& fonts = app.fonts;
    ui::begin_dialog(fonts, "服务器设置", "服务器设置###server", &app.show_server, 380.0f);
    ui::space(2.0f);
    ui::text(fonts, "认证服务器地址", {text_size::body, palette::text_muted});
    ui::space(4.0f);
    // Enter in the field saves, as it submits the account forms.
    const bool entered = ui::text_field(fonts, "##server", app.server_input, false, "https://…");
    ui::space(12.0f);
    if (ui::primary_button(fonts, "保存并重连") || entered) {
        // The field itself keeps what was typed; a blank entry selects the default address.
        std::string address(trim(app.server_input));
        if (address.empty()) address = DEFAULT_SERVER;
        app.server = address;
        save_server(app.settings_file(), address);
        app.products.clear();
        app.catalog_requested = false;
        app.status_line = Status{false, "服务器已设为 " + address};
    }
    ui::space(8.0f);
    ui::text(fonts, "当前:" + app.server, {12.5f, palette::text_muted});
    ui::end_dialog();
}

}  // namespace orvel
