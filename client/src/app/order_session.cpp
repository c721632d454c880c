#include "app/order_session.hpp"

#include "image/image.hpp"
#include "net/tasks.hpp"

namespace orvel {

namespace {

constexpr auto CHECK_INTERVAL = std::chrono::seconds(3);
// Keeps the 3-second timer running without input.
constexpr auto CHECK_REPAINT = std::chrono::seconds(1);

}  // namespace

OrderPhase order_phase(std::string_view status) {
    if (status == "pending") return OrderPhase::Pending;
    if (status == "await_confirm") return OrderPhase::AwaitConfirm;
    if (status == "paid") return OrderPhase::Paid;
    if (status == "rejected") return OrderPhase::Rejected;
    return OrderPhase::Other;
}

void OrderSession::start(Foreground& fg, UiContext& ui, const ServiceAccess& service, std::string product_id,
                         std::string plan_id) {
    asked_ = Asked::Order;
    asked_product_ = product_id;
    start_request(fg, request_, ui,
                  [client = service.client(), token = service.token, product_id = std::move(product_id),
                   plan_id = std::move(plan_id)]() mutable {
                      return create_order_task(std::move(client), std::move(token), std::move(product_id),
                                               std::move(plan_id));
                  });
}

void OrderSession::report_paid(Foreground& fg, UiContext& ui, const ServiceAccess& service) {
    if (!order_) return;
    asked_ = Asked::Payment;
    start_request(fg, request_, ui, [client = service.client(), token = service.token, id = order_->order_id]() mutable {
        return report_paid_task(std::move(client), std::move(token), std::move(id));
    });
}

void OrderSession::dismiss(std::optional<Status>& status_line) {
    order_.reset();
    qr_.reset();
    // A check in flight belonged to this order: its answer must not reach whatever order comes next.
    check_.reset();
    // The order request or "我已支付" in flight keeps the user waiting until it answers (the service
    // acts on it all the same), but what it brings is no longer for any order.
    asked_ = Asked::Nothing;
    if (status_line && *status_line == Status{false, ORDER_PLACED_TEXT}) status_line.reset();
}

void OrderSession::take_check(std::optional<Status>& status_line) {
    // A check that fails in any way stays silent, even one whose thread died.
    if (auto msg = take_result(check_, [] { return Msg{Msg::OrderStatus{}}; })) {
        if (auto* reported = std::get_if<Msg::OrderStatus>(&msg->kind)) apply(*reported, status_line);
    }
}

void OrderSession::tick(UiContext& ui, bool busy, const ServiceAccess& service, std::optional<Status>& status_line) {
    take_check(status_line);
    if (!open()) return;
    if (!check_ && !busy && ui.now() - last_check_ > CHECK_INTERVAL) {
        last_check_ = ui.now();
        // The answer is read on the next of this wait's once-a-second frames rather than waking the
        // window: an order can wait for hours, and a few hundred milliseconds do not matter here.
        start_in_slot(
            check_, ui,
            [client = service.client(), token = service.token, id = order_->order_id]() mutable {
                return order_status_task(std::move(client), std::move(token), std::move(id));
            },
            Delivery::NextFrame);
    }
    ui.request_repaint_after(CHECK_REPAINT);
}

std::optional<Msg> OrderSession::take_answer(Foreground& fg, UiContext& ui) {
    auto msg = orvel::take_answer(fg, request_);
    if (!msg) return std::nullopt;
    const Asked asked = std::exchange(asked_, Asked::Nothing);
    if (auto* created = std::get_if<Msg::OrderCreated>(&msg->kind)) {
        // The page that asked for it was left (or the order was otherwise dismissed) while the
        // request was in flight: nobody is there to pay it.
        if (asked == Asked::Order) apply(std::move(*created), ui, fg.status_line);
        return std::nullopt;
    }
    if (auto* reported = std::get_if<Msg::OrderStatus>(&msg->kind)) {
        if (asked == Asked::Payment) apply(*reported, fg.status_line);
        return std::nullopt;
    }
    return msg;
}

void OrderSession::apply(Msg::OrderCreated created, UiContext& ui, std::optional<Status>& status_line) {
    dismiss(status_line);
    created.order.status = "pending";
    product_ = asked_product_;
    take_up(std::move(created.order), ui);
    status_line = Status{false, ORDER_PLACED_TEXT};
}

void OrderSession::resume(Order order, std::string product_id, UiContext& ui) {
    std::optional<Status> no_line;
    dismiss(no_line);
    product_ = std::move(product_id);
    take_up(std::move(order), ui);
}

void OrderSession::take_up(Order order, UiContext& ui) {
    order_ = std::move(order);
    phase_ = order_phase(order_->status);
    last_check_ = ui.now();  // the first check comes more than 3 s later
    // The code is decoded here, once: one that cannot be decoded stays missing for this order
    // rather than being tried again on every frame that shows the panel.
    if (order_->qr) {
        if (const auto bytes = qr_bytes(*order_->qr)) {
            if (auto image = decode_image(*bytes)) qr_.emplace("payqr", std::move(*image), ui.textures());
        }
    }
}

void OrderSession::apply(const Msg::OrderStatus& reported, std::optional<Status>& status_line) {
    if (reported.status.empty() || !order_) return;
    const OrderPhase old = std::exchange(phase_, order_phase(reported.status));
    order_->status = reported.status;
    if (phase_ == OrderPhase::Paid && old != OrderPhase::Paid) {
        status_line = Status{false, ORDER_PAID_TEXT};
    } else if (phase_ == OrderPhase::Rejected) {
        status_line = Status{true, ORDER_REJECTED_TEXT};
    }
}

}  // namespace orvel
