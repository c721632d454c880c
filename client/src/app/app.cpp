#include "app/app.hpp"

#include <algorithm>

#include "app/catalogue_load.hpp"
#include "app/image_source.hpp"
#include "app/images.hpp"
#include "app/intents.hpp"
#include "app/requests.hpp"
#include "screens/main_window.hpp"
#include "widgets/controls.hpp"
#include "widgets/keyboard.hpp"
#include "widgets/theme.hpp"
#include "files/diagnostic_log.hpp"
#include "files/local_files.hpp"

namespace orvel {

namespace {

constexpr auto BUSY_REPAINT = std::chrono::milliseconds(120);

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
    // A sign-out that an earlier run could not finish comes first: its sign-in is never read in.
    if (finish_sign_out(app.res.account_file())) app.connection.account = load_account(app.res.account_file());
    app.connection.log = std::make_shared<DiagnosticLog>(app.res.log_file());
    app.images.log = app.connection.log;
    // One folder keeps the pictures and the last wall; the wall is on screen from the first frame.
    app.catalogue.disk = std::make_shared<PictureCache>(app.res.cache_dir());
    app.images.pictures = std::make_shared<PictureFetcher>(app.catalogue.disk);
    show_kept_wall(app);
    app.forms.server_input = app.connection.server;
    app.history.open(app.res.orders_file(), app.connection.server);
    return app;
}

void App::update(UiContext& ui) {
    if (FrameWatcher* watcher = ui.frame_watcher()) watcher->frame_begun(ui);
    ui::begin_frame_focus();
    // Dropped textures need a few more frames to reach the renderer and come back destroyed.
    if (ui.textures().sweep()) ui.request_repaint();

    // 1. The answer of the user's request: App's own, or the order's (which keeps what is about the
    // order and hands on the rest).
    if (auto msg = take_answer(foreground, foreground.pending)) apply_message(*this, std::move(*msg));
    if (auto msg = order.take_answer(foreground, ui)) apply_message(*this, std::move(*msg));
    // 2-3. Downloaded pictures; on the first frame of a wall kept from last time, the pictures of
    // its first screen from disk, so they are drawn with it.
    apply_image_results(images, ui);
    if (catalogue.from_last_time && !catalogue.first_screen_read) {
        catalogue.first_screen_read = true;
        show_kept_pictures(images, connection.server, first_screen_heroes(catalogue.products), ui);
    }
    // 4. Keep frames coming while something is in flight.
    // (A status check in flight has the order's once-a-second frames.)
    if (foreground.busy) ui.request_repaint_after(BUSY_REPAINT);
    // 5. The catalogue: its answer, the first load for the service address, a retry when due.
    tick_catalogue(*this, ui);
    // 6. The order's status check: its answer, and the next one when due. An unfinished order of
    // an earlier run comes back first; what changed is recorded in the orders file.
    history.resume(order, connection.account, connection.server, ui);
    order.tick(ui, foreground.busy, connection.access(), foreground.status_line);
    history.follow(order, connection.account, connection.server, catalogue.products, ui);
    history.tick(ui, connection.access(), connection.account);
    // 7. Logo.
    ensure_logo(res.logo, ui);
    // 8-11. Every window, drawn from a read-only view of the state; what the user asks for is
    // collected in `intents`, and pictures are the one thing the screens may ask for.
    Intents intents;
    CachedImages pictures(images, connection.server);
    draw_windows({res, connection, nav, foreground, catalogue, order, history}, forms, res.no_cjk_warning, ui, pictures,
                 intents);
    ui::drop_vanished_focus();
    // 12. What the user asked for, now that everything has been drawn.
    apply_intents(*this, ui, intents);
    history.follow(order, connection.account, connection.server, catalogue.products, ui);
    // Opening the list of orders asks the service about the unfinished ones.
    history.list_shown(nav.show_account && connection.account, order, connection.account, connection.server);
    // 13. Textures of pictures far from what was drawn go; pictures the screens asked for this
    // frame are downloaded or made again.
    release_far_pictures(images, ui);
    start_image_downloads(images, ui);
    // 14. The caret of a focused text field: a frame at its next blink edge, none once it rests.
    if (const auto blink = ui::caret_blink_wait()) ui.request_repaint_after(*blink);
    if (FrameWatcher* watcher = ui.frame_watcher()) watcher->frame_drawn(ui);
}

}  // namespace orvel
