#include "app/app.hpp"

#include <algorithm>

#include "widgets/controls.hpp"
#include "screens/font_warning.hpp"
#include "widgets/scopes.hpp"
#include "app/images.hpp"
#include "app/intents.hpp"
#include "widgets/keyboard.hpp"
#include "app/requests.hpp"
#include "screens/screens.hpp"
#include "widgets/theme.hpp"
#include "files/diagnostic_log.hpp"
#include "files/local_files.hpp"

namespace orvel {

namespace {

constexpr auto BUSY_REPAINT = std::chrono::milliseconds(120);

// The status line in its tinted frame, wrapped to the width of the area.
void draw_status(const Fonts& fonts, const Status& status) {
    const unsigned colour = status.is_error ? palette::error : palette::info;
    const ImVec2 margin = px(12_pt, 8_pt);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    float height = 0.0f;
    {
        ui::Backdrop backdrop;
        ImGui::SetCursorScreenPos(pos + margin);
        {
            const ui::WrapScope wrap(ImGui::GetCursorPosX() + width - 2.0f * margin.x);
            ui::text(fonts, status.text, {text_size::body, colour});
            ui::describe_item({.role = ItemRole::Status});
        }
        height = ImGui::GetItemRectMax().y - pos.y + margin.y;
        backdrop.beneath()->AddRectFilled(pos, pos + ImVec2(width, height), rgb(colour, 28), px(8_pt));
    }
    ImGui::SetCursorScreenPos(pos);
    ImGui::Dummy(ImVec2(width, height));
}

void draw_central_area(App& app, UiContext& ui, Intents& intents) {
    const auto status = app.foreground.status_line;  // a status set while drawing shows from the next frame
    ui::begin_area("central", px(18_pt, 14_pt), ImGuiChildFlags_None, ImGuiWindowFlags_NoScrollWithMouse);

    if (const OrderRecord* resumed = app.history.notice(app.order, app.nav.selected)) {
        draw_order_notice(app.res.fonts, *resumed, intents);
        ui::space(10_pt);
    }

    if (app.foreground.busy) {
        ui::spinner(ui, 7_pt);
        ImGui::SameLine();
        ui::text(app.res.fonts, "处理中…", {text_size::body, palette::text_secondary});
        ui::space(6_pt);
    }
    if (status) {
        draw_status(app.res.fonts, *status);
        ui::space(10_pt);
    }
    if (!app.res.cjk_font) draw_no_cjk_warning(app.res.fonts, app.res.no_cjk_warning, ui.textures());

    // The wall and each product page scroll on their own: opening a product starts at its top, and
    // going back finds the wall where it was left.
    {
        const ui::IdScope page_id(app.nav.selected ? app.nav.selected->c_str() : "");
        ImGui::BeginChild(app.nav.selected ? "page" : "wall", ImVec2(0.0f, 0.0f), ImGuiChildFlags_NavFlattened,
                          ImGuiWindowFlags_NoBackground);
        {
            const ui::ContentColumn column(app.foreground.busy);
            if (app.nav.selected) {
                draw_product_page(app, ui, intents);
            } else {
                draw_wall(app, ui, intents);
            }
        }
        ImGui::EndChild();
    }
    ImGui::EndChild();
}

// The top bar and the central area share one window, so Tab goes through both in reading order;
// the dialogs are windows of their own, in front of it.
void draw_main_window(App& app, UiContext& ui, Intents& intents) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    ui::begin_panel("main", ImVec2(0.0f, 0.0f), ImGuiWindowFlags_NoScrollWithMouse);
    const float bar_height = draw_top_bar(app.res, app.connection, app.nav, intents);
    ImGui::SetCursorPos(ImVec2(0.0f, bar_height));
    draw_central_area(app, ui, intents);
    ImGui::End();
}

}  // namespace

std::filesystem::path Resources::settings_file() const {
    return files_dir.empty() ? settings_path() : files_dir / SETTINGS_FILE_NAME;
}

std::filesystem::path Resources::account_file() const {
    return files_dir.empty() ? account_path() : files_dir / ACCOUNT_FILE_NAME;
}

std::filesystem::path Resources::log_file() const { return settings_file().parent_path() / LOG_FILE_NAME; }

std::filesystem::path Resources::orders_file() const { return account_file().parent_path() / ORDERS_FILE_NAME; }

std::filesystem::path Resources::cache_dir() const {
    return settings_file().parent_path() / PICTURE_CACHE_DIR_NAME;
}

App App::create(UiContext&, std::filesystem::path files_dir) {
    App app;
    app.res.files_dir = std::move(files_dir);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    app.res.fonts = install_fonts(*io.Fonts);
    app.res.cjk_font = app.res.fonts.cjk;
    install_theme(ImGui::GetStyle());
    ui::enable_keyboard(io);
    app.connection.server = load_server(app.res.settings_file());
    app.connection.account = load_account(app.res.account_file());
    app.connection.log = std::make_shared<DiagnosticLog>(app.res.log_file());
    app.images.log = app.connection.log;
    app.images.pictures = std::make_shared<PictureFetcher>(std::make_shared<PictureCache>(app.res.cache_dir()));
    app.forms.server_input = app.connection.server;
    app.history.open(app.res.orders_file());
    return app;
}

void App::update(UiContext& ui) {
    if (FrameWatcher* watcher = ui.frame_watcher()) watcher->frame_begun(*this, ui);
    ui::begin_frame_focus();
    // Dropped textures need a few more frames to reach the renderer and come back destroyed.
    if (ui.textures().sweep()) ui.request_repaint();

    // 1. The answer of the user's request: App's own, or the order's (which keeps what is about the
    // order and hands on the rest).
    if (auto msg = take_answer(foreground, foreground.pending)) apply_message(*this, std::move(*msg));
    if (auto msg = order.take_answer(foreground, ui)) apply_message(*this, std::move(*msg));
    // 2-3. Downloaded pictures.
    apply_image_results(images, ui);
    // 4. Keep frames coming while something is in flight.
    // (A status check in flight has the order's once-a-second frames.)
    if (foreground.busy) ui.request_repaint_after(BUSY_REPAINT);
    // 5. The catalogue, once per service address.
    if (!catalogue.requested && !foreground.busy) start_catalog_load(*this, ui);
    // 6. The order's status check: its answer, and the next one when due. An unfinished order of
    // an earlier run comes back first; what changed is recorded in the orders file.
    history.resume(order, connection.account, ui);
    order.tick(ui, foreground.busy, connection.access(), foreground.status_line);
    history.follow(order, connection.account, catalogue.products, ui);
    history.tick(ui, connection.access());
    // 7. Logo.
    ensure_logo(res.logo, ui);
    // 8-11. Panels and windows.
    Intents intents;
    draw_main_window(*this, ui, intents);
    if (nav.show_account) {
        draw_account_window(res.fonts, forms, connection.account, history.of(connection.account), foreground.busy,
                            &nav.show_account, intents);
    }
    if (nav.show_server) draw_server_window(res.fonts, connection.server, forms.server_input, &nav.show_server, intents);
    ui::drop_vanished_focus();
    // 12. What the user asked for, now that everything has been drawn.
    apply_intents(*this, ui, intents);
    history.follow(order, connection.account, catalogue.products, ui);
    // Opening the list of orders asks the service about the unfinished ones.
    history.list_shown(nav.show_account && connection.account, order, connection.account);
    // 13. Pictures the screens asked for this frame.
    start_image_downloads(images, ui);
    // 14. The caret of a focused text field: a frame at its next blink edge, none once it rests.
    if (const auto blink = ui::caret_blink_wait()) ui.request_repaint_after(*blink);
    if (FrameWatcher* watcher = ui.frame_watcher()) watcher->frame_drawn(*this, ui);
}

}  // namespace orvel
