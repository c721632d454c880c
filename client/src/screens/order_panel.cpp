// The payment panel of the current order, drawn on the product page: the QR code to scan, the amount,
// "我已支付" and the way out; a confirmed order only offers "完成". The new order and the confirmed
// one put the focus on their next step; the wait between them puts it nowhere, so a repeated
// Enter cannot cancel the order.
#include "widgets/controls.hpp"
#include "app/images.hpp"
#include "widgets/keyboard.hpp"
#include "screens/screens.hpp"
#include "catalog/catalog.hpp"

namespace orvel {

namespace {

constexpr Pt PANEL_MARGIN = 5_pt;
constexpr Pt QR_SIDE = 180_pt;

}  // namespace

void draw_order_panel(const Fonts& fonts, const OrderSession& session, UiContext& ui, Intents& intents) {
    // Rejected orders, and any status the service invents, have no panel.
    if (!session.panel_shown()) return;
    const Order& order = *session.order();
    bool done = false, paid = false, cancel = false;

    ui::space(PANEL_MARGIN);
    ui::text(fonts, "支付:" + order.plan_name, {text_size::body, palette::text, true});
    ui::space(6_pt);

    if (session.phase() == OrderPhase::Paid) {
        ui::space(6_pt);
        ui::focus_next_when_shown("paid");
        done = ui::button(fonts, "完成");
    } else {
        // What to pay and how is news while the order awaits payment; then the wait is.
        const std::string amount = order.amount ? " 应付 " + price_text(*order.amount) : std::string();
        const bool pending = session.phase() == OrderPhase::Pending;
        if (const Texture* qr = session.qr()) {
            const std::string name = "付款二维码" + amount;
            ImGui::Image(qr->ref(), px(QR_SIDE, QR_SIDE));
            ui::note_item(0, qr->name());
            ui::name_item(name);
            ui::describe_item({.role = ItemRole::Image, .news = pending ? name : std::string_view()});
        } else {
            ui::text(fonts, "(未配置收款码,请联系客服)", {text_size::body, palette::text_secondary});
            const std::string news = "未配置收款码,请联系客服" + amount;
            ui::describe_item({.role = ItemRole::Text, .news = pending ? news : std::string_view()});
        }
        ui::same_line(12_pt);

        ImGui::BeginGroup();
        if (order.amount) ui::text(fonts, "应付 " + price_text(*order.amount), {text_size::heading, palette::accent});
        if (!order.note.empty()) ui::text_wrapped(fonts, order.note, {text_size::small, palette::text_secondary});
        ui::space(6_pt);
        if (session.phase() == OrderPhase::AwaitConfirm) {
            // No request is in flight most of this wait, which can last hours: one step a second
            // keeps it visibly alive at the cost of the order's own once-a-second repaint.
            ui::spinner(ui, 7_pt, palette::accent, ui::SpinnerFrames::Ticking);
            ui::same_line(8_pt);
            ui::text(fonts, "已通知,等待确认收款…", {text_size::body, palette::text_secondary});
            ui::describe_item({.role = ItemRole::Text, .news = "已通知,等待确认收款…"});
        } else {
            ui::focus_next_when_shown("pending");
            paid = ui::button(fonts, "我已支付", {.fill = palette::accent, .text_colour = palette::text_on_accent});
        }
        ui::space(4_pt);
        cancel = ui::button(fonts, "取消订单");
        ImGui::EndGroup();

        ui::space(4_pt);
        ui::text_wrapped(fonts, "扫码支付时请在备注里写上你的登录邮箱,便于对账。",
                         {text_size::small, palette::text_secondary});
    }
    ui::space(PANEL_MARGIN);

    intents.report_paid = intents.report_paid || paid;
    intents.dismiss_order = intents.dismiss_order || done || cancel;
}

}  // namespace orvel
