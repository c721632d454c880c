// The payment panel of the current order, drawn on the product page: the QR code to scan, the amount,
// "我已支付" and the way out; a confirmed order only offers "完成".
#include "app/controls.hpp"
#include "app/images.hpp"
#include "app/requests.hpp"
#include "app/screens.hpp"
#include "catalog/catalog.hpp"
#include "net/tasks.hpp"

namespace orvel {

namespace {

constexpr float PANEL_MARGIN = 5.0f;
constexpr float QR_SIDE = 180.0f;

void dismiss_order(App& app) {
    clear_order(app);
    app.pay_qr.reset();
}

void report_paid(App& app, UiContext& ui) {
    start_request(app, ui, [client = client_for(app), token = token_of(app), id = app.order->order_id]() mutable {
        return report_paid_task(std::move(client), std::move(token), std::move(id));
    });
}

}  // namespace

void draw_order_panel(App& app, UiContext& ui) {
    // Rejected orders, and any status the service invents, have no panel.
    if (!order_panel_shown(app)) return;
    ensure_pay_qr(app, ui);
    const Fonts& fonts = app.fonts;
    const Order& order = *app.order;
    // Buttons only record what was pressed: the order must outlive the drawing that reads it.
    bool done = false, paid = false, cancel = false;

    ui::space(PANEL_MARGIN);
    ui::text(fonts, "支付:" + order.plan_name, {text_size::body, palette::text, true});
    ui::space(6.0f);

    if (order.status == "paid") {
        ui::space(6.0f);
        done = ui::button(fonts, "完成");
    } else {
        if (app.pay_qr) {
            ImGui::Image(app.pay_qr->ref(), ImVec2(QR_SIDE, QR_SIDE));
            ui::note_item(0, app.pay_qr->name());
        } else {
            ui::text(fonts, "(未配置收款码,请联系客服)", {text_size::body, palette::text_secondary});
        }
        ui::same_line(12.0f);

        ImGui::BeginGroup();
        if (order.amount) ui::text(fonts, "应付 " + price_text(*order.amount), {text_size::heading, palette::accent});
        if (!order.note.empty()) ui::text_wrapped(fonts, order.note, {text_size::small, palette::text_secondary});
        ui::space(6.0f);
        if (order.status == "await_confirm") {
            // No request is in flight most of this wait, which can last minutes: a few frames a
            // second keep it visibly alive.
            ui::spinner(ui, 7.0f, palette::accent, ui::SpinnerFrames::Sparse);
            ui::same_line(8.0f);
            ui::text(fonts, "已通知,等待确认收款…", {text_size::body, palette::text_secondary});
        } else {
            paid = ui::button(fonts, "我已支付", {.fill = palette::accent, .text_colour = palette::text_on_accent});
        }
        ui::space(4.0f);
        cancel = ui::button(fonts, "取消订单");
        ImGui::EndGroup();

        ui::space(4.0f);
        ui::text_wrapped(fonts, "扫码支付时请在备注里写上你的登录邮箱,便于对账。",
                         {text_size::small, palette::text_secondary});
    }
    ui::space(PANEL_MARGIN);

    if (paid) report_paid(app, ui);
    if (done || cancel) dismiss_order(app);
}

}  // namespace orvel
