/*
 * Draws the whole frame from a read-only view: the main window first, then the dialogs that the
 * navigation state asks for. The top bar reports its height and the central area starts right
 * below it, stacking notices, busy line and status above a child that scrolls by itself. Presses
 * leave through the intents handed down to the bars, pages and dialogs. The missing-font picture
 * belongs to the caller and is only passed through, so it lasts from frame to frame.
 */
#include "screens/main_window.hpp"

#include "screens/font_warning.hpp"
#include "screens/screens.hpp"
#include "widgets/controls.hpp"
#include "widgets/scopes.hpp"
#include "widgets/theme.hpp"

namespace orvel {

namespace {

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
            // The wrap position is window-local, hence GetCursorPosX and not `pos.x`, which is in
            // screen coordinates. At 100 % an area 400 wide leaves 400 - 2 * 12 = 376 for the
            // text.
            const ui::WrapScope wrap(ImGui::GetCursorPosX() + width - 2.0f * margin.x);
            ui::text(fonts, status.text, {text_size::body, colour});
            ui::describe_item({.role = ItemRole::Status, .news = status.text});
        }
        // Known only once the text has wrapped: at 100 %, text 40 pixels tall gives 8 + 40 + 8 =
        // 56. This reads the last item's rect, so no other item may be drawn between the text and
        // here.
        height = ImGui::GetItemRectMax().y - pos.y + margin.y;
        backdrop.beneath()->AddRectFilled(pos, pos + ImVec2(width, height), rgb(colour, 28), px(8_pt));
    }
    // The text moved the cursor past itself only. Going back and laying a dummy over the full
    // frame makes the next item start below the bottom margin.
    ImGui::SetCursorScreenPos(pos);
    ImGui::Dummy(ImVec2(width, height));
}

void draw_central_area(const FrameView& view, std::optional<Texture>& no_cjk_warning, UiContext& ui,
                       ImageSource& images, Intents& intents) {
    const Fonts& fonts = view.res.fonts;
    const auto& selected = view.nav.selected;
    ui::begin_area("central", px(18_pt, 14_pt), ImGuiChildFlags_None, ImGuiWindowFlags_NoScrollWithMouse);

    if (const OrderRecord* resumed = view.history.notice(view.order, selected)) {
        draw_order_notice(fonts, *resumed, intents);
        ui::space(10_pt);
    }
    // A kept wall alone shows no notice; a failure must be recorded as well.
    if (view.catalogue.from_last_time && view.catalogue.failure) {
        draw_offline_notice(fonts, intents);
        ui::space(10_pt);
    }

    if (view.foreground.busy) {
        ui::spinner(ui, 7_pt);
        ImGui::SameLine();
        ui::text(fonts, "处理中…", {text_size::body, palette::text_secondary});
        ui::describe_item({.role = ItemRole::Text, .busy = true});
        ui::space(6_pt);
    }
    if (view.foreground.status_line) {
        draw_status(fonts, *view.foreground.status_line);
        ui::space(10_pt);
    }
    if (!view.res.cjk_font) draw_no_cjk_warning(fonts, no_cjk_warning, ui.textures());

    // The wall and each product page scroll on their own: opening a product starts at its top, and
    // going back finds the wall where it was left.
    {
        const ui::IdScope page_id(selected ? selected->c_str() : "");
        // BeginChild hashes its name with the ID scope above, so "page" under two product ids is
        // two windows, each with its own scroll position. The zero size takes the room that is
        // left, so the lines above stay put.
        ImGui::BeginChild(selected ? "page" : "wall", ImVec2(0.0f, 0.0f), ImGuiChildFlags_NavFlattened,
                          ImGuiWindowFlags_NoBackground);
        {
            const ui::ContentColumn column(view.foreground.busy);
            const PageInput page{.fonts = fonts,
                                 .catalogue = view.catalogue,
                                 .connection = view.connection,
                                 .order = view.order,
                                 .selected = selected,
                                 .busy = view.foreground.busy};
            if (selected) {
                draw_product_page(page, ui, images, intents);
            } else {
                draw_wall(page, ui, images, intents);
            }
        }
        ImGui::EndChild();
    }
    ImGui::EndChild();
}

// The top bar and the central area share one window, so Tab goes through both in reading order;
// the dialogs are windows of their own, in front of it.
void draw_main_window(const FrameView& view, std::optional<Texture>& no_cjk_warning, UiContext& ui,
                      ImageSource& images, Intents& intents) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    ui::begin_panel("main", ImVec2(0.0f, 0.0f), ImGuiWindowFlags_NoScrollWithMouse);
    const float bar_height = draw_top_bar(view.res, view.connection, view.nav, intents);
    ImGui::SetCursorPos(ImVec2(0.0f, bar_height));
    draw_central_area(view, no_cjk_warning, ui, images, intents);
    ImGui::End();
}

}  // namespace

void draw_windows(const FrameView& view, Forms& forms, std::optional<Texture>& no_cjk_warning, UiContext& ui,
                  ImageSource& images, Intents& intents) {
    draw_main_window(view, no_cjk_warning, ui, images, intents);
    if (view.nav.show_account) {
        // Set afresh each frame: the dialog can only clear it, and `nav` is const here, so a close
        // has to leave as an intent.
        bool open = true;
        draw_account_window(view.res.fonts, forms, view.connection.account, view.history.of(view.connection.account, view.connection.server),
                            view.foreground.busy, &open, intents);
        if (!open) intents.close_account = true;
    }
    if (view.nav.show_server) {
        bool open = true;
        draw_server_window(view.res.fonts, view.connection.server, forms.server_input, &open, intents);
        if (!open) intents.close_server = true;
    }
}

}  // namespace orvel
