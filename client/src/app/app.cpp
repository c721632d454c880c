#include "app/app.hpp"

#include <algorithm>

#include "app/controls.hpp"
#include "app/font_warning.hpp"
#include "app/images.hpp"
#include "app/requests.hpp"
#include "app/screens.hpp"
#include "app/theme.hpp"
#include "files/local_files.hpp"

namespace orvel {

namespace {

constexpr auto BUSY_REPAINT = std::chrono::milliseconds(120);
constexpr auto ORDER_REPAINT = std::chrono::seconds(1);
constexpr auto POLL_INTERVAL = std::chrono::seconds(3);

// Takes a slot's result if it has come. A task that died without answering frees the slot and
// stands for what `if_ended` makes.
std::optional<Msg> take_result(std::optional<ResultReceiver>& slot, Msg (*if_ended)()) {
    std::optional<Msg> msg;
    switch (slot->try_receive(msg)) {
        case ResultReceiver::Poll::Waiting:
            return std::nullopt;
        case ResultReceiver::Poll::Arrived:
            slot.reset();
            return msg;
        case ResultReceiver::Poll::Ended:
            slot.reset();
            return if_ended();
    }
    return std::nullopt;
}

void draw_central_area(App& app, UiContext& ui, float top) {
    const auto status = app.status_line;  // a status set while drawing shows from the next frame
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18.0f, 14.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, rgb(palette::panel));
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x, vp->WorkPos.y + top));
    ImGui::SetNextWindowSize(ImVec2(vp->WorkSize.x, std::max(0.0f, vp->WorkSize.y - top)));
    ImGui::Begin("central", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);

    if (app.busy) {
        ui::spinner(ui, 7.0f);
        ImGui::SameLine();
        ui::text(app.fonts, "处理中…", {text_size::body, palette::text_secondary});
        ui::space(6.0f);
    }
    if (status) {
        const unsigned colour = status->is_error ? palette::error : palette::info;
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->ChannelsSplit(2);
        dl->ChannelsSetCurrent(1);
        ImGui::SetCursorScreenPos(ImVec2(pos.x + 12.0f, pos.y + 8.0f));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 24.0f);
        ui::text(app.fonts, status->text, {text_size::body, colour});
        ImGui::PopTextWrapPos();
        const float height = ImGui::GetItemRectMax().y - pos.y + 8.0f;
        dl->ChannelsSetCurrent(0);
        dl->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + height), rgb(colour, 28), 8.0f);
        dl->ChannelsMerge();
        ImGui::SetCursorScreenPos(pos);
        ImGui::Dummy(ImVec2(width, height));
        ui::space(10.0f);
    }
    if (!app.cjk_font) draw_no_cjk_warning(app.fonts, app.no_cjk_warning, ui.textures());

    // The wall and each product page scroll on their own: opening a product starts at its top, and
    // going back finds the wall where it was left.
    ImGui::PushID(app.selected ? app.selected->c_str() : "");
    ImGui::BeginChild(app.selected ? "page" : "wall", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoBackground);
    // A request started while the column is drawn (a buy button, "我已支付") sets busy midway; the
    // disabled scope must still close as it opened.
    const bool busy = app.busy;
    ui::begin_content_column(busy);
    if (app.selected) {
        draw_product_page(app, ui);
    } else {
        draw_wall(app, ui);
    }
    ui::end_content_column(busy);
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::End();
}

}  // namespace

std::filesystem::path App::settings_file() const {
    return files_dir.empty() ? settings_path() : files_dir / SETTINGS_FILE_NAME;
}

std::filesystem::path App::account_file() const {
    return files_dir.empty() ? account_path() : files_dir / ACCOUNT_FILE_NAME;
}

App App::create(UiContext& ui, std::filesystem::path files_dir) {
    App app;
    app.files_dir = std::move(files_dir);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    app.fonts = install_fonts(*io.Fonts);
    app.cjk_font = app.fonts.cjk;
    install_theme(ImGui::GetStyle());
    app.server = load_server(app.settings_file());
    app.account = load_account(app.account_file());
    app.image_tx = std::make_shared<ImageQueue>();
    app.image_rx = app.image_tx;
    app.last_poll = ui.now();
    app.server_input = app.server;
    return app;
}

void App::update(UiContext& ui) {
    // Dropped textures need a few more frames to reach the renderer and come back destroyed.
    if (ui.textures().sweep()) ui.request_repaint();

    // 1-2. Results of the foreground request and of the status poll. A status check that fails in
    // any way stays silent, even one whose thread died.
    if (pending) {
        if (auto msg = take_result(pending, [] { return Msg::error(TASK_ENDED_TEXT); })) {
            busy = false;
            apply_message(*this, ui, std::move(*msg));
        }
    }
    if (poll_pending) {
        if (auto msg = take_result(poll_pending, [] { return Msg{Msg::OrderStatus{}}; })) apply_message(*this, ui, std::move(*msg));
    }
    // 3. Downloaded pictures.
    apply_image_results(*this, ui);
    // 4. Keep frames coming while something is in flight.
    if (busy || poll_pending) ui.request_repaint_after(BUSY_REPAINT);
    // 5. The catalogue, once per service address.
    if (!catalog_requested && !pending) start_catalog_load(*this, ui);
    // 6. Order status checks.
    if (order_open(*this)) {
        if (!poll_pending && !busy && ui.now() - last_poll > POLL_INTERVAL) start_order_poll(*this, ui);
        ui.request_repaint_after(ORDER_REPAINT);
    }
    // 7. Logo.
    ensure_logo(*this, ui);
    // 8-11. Panels and windows.
    const float bar_height = draw_top_bar(*this, ui);
    draw_central_area(*this, ui, bar_height);
    if (show_account) draw_account_window(*this, ui);
    if (show_server) draw_server_window(*this, ui);
}

}  // namespace orvel
