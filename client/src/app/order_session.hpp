// The current order, from the buy button to "完成": the one place that knows its phases, its payment
// code, its periodic status check and what ends it. Screens ask it; only its operations change it.
//
// Life of an order:
//   start()        the order request goes out (a user request); nothing changes until it answers
//   take_answer()  every frame: the answer of the session's own request, if it has come
//     OrderCreated   becomes the order, phase Pending; checks begin 3 s later
//   report_paid()  "我已支付" goes out (a user request); its answer is a status like any check's
//   tick()         every frame: a status check when one is due (every 3 s while the order is open)
//   OrderStatus    the order takes the reported status; Paid and Rejected end the checks
//   dismiss()      "取消订单", "完成", leaving the page, signing out: the order is forgotten locally,
//                  and the answer of its request in flight will find nobody
#pragma once
#include "app/layer.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "app/task_start.hpp"
#include "widgets/textures.hpp"
#include "widgets/ui_context.hpp"
#include "net/messages.hpp"

namespace orvel {

// The statuses the client reacts to; any other text the service sends is Other.
enum class OrderPhase { Pending, AwaitConfirm, Paid, Rejected, Other };
OrderPhase order_phase(std::string_view status);

// The information line shown when an order has been created.
inline constexpr const char* ORDER_PLACED_TEXT = "已下单,请扫码支付后点「我已支付」";
inline constexpr const char* ORDER_PAID_TEXT = "付款已确认,感谢购买!";
inline constexpr const char* ORDER_REJECTED_TEXT = "订单被驳回,请联系客服";

class OrderSession {
public:
    // --- Asked by screens.
    // The current order, or null. Its `status` is the service's text as received.
    const Order* order() const { return order_ ? &*order_ : nullptr; }
    // Meaningful only while there is an order.
    OrderPhase phase() const { return phase_; }
    // Awaits payment or confirmation: every buy button is off and the status is checked.
    bool open() const { return order_ && (phase_ == OrderPhase::Pending || phase_ == OrderPhase::AwaitConfirm); }
    // The payment panel is shown: an open order, or one just confirmed as paid.
    bool panel_shown() const { return open() || (order_ && phase_ == OrderPhase::Paid); }
    // The payment code ("payqr"), decoded once when the order arrived; null when the order came
    // without one or with one that cannot be decoded.
    const Texture* qr() const { return qr_ ? &*qr_ : nullptr; }
    // The order request or "我已支付" is in flight (the user waits for it: Foreground::busy).
    bool requesting() const { return request_.has_value(); }
    // A status check is in flight.
    bool checking() const { return check_.has_value(); }
    // The identifier of the product the current order is for.
    const std::string& product() const { return product_; }

    // --- Operations.
    // The order request for a plan (a user request: busy until it answers). Its answer is taken
    // only if the order is not dismissed meanwhile: leaving the product page while it is in flight
    // discards it.
    void start(Foreground& fg, UiContext& ui, const ServiceAccess& service, std::string product_id,
               std::string plan_id);
    // "我已支付": reports the payment of the current order (a user request).
    void report_paid(Foreground& fg, UiContext& ui, const ServiceAccess& service);
    // Every frame: the answer of start() or report_paid() once it has come, which ends `fg.busy`.
    // What the order makes of it is done here; a failure or an ended sign-in is handed back for
    // App to apply (apply_message), whether or not the order is still wanted.
    std::optional<Msg> take_answer(Foreground& fg, UiContext& ui);
    // Forgets the order locally (the service keeps it): its payment code, a status check in flight,
    // an order request in flight, and the status line that told the user to pay it.
    void dismiss(std::optional<Status>& status_line);
    // Every frame: takes the answer of a status check, starts the next one when due (more than 3 s
    // after the last, never beside a foreground request) and keeps frames coming while it waits.
    void tick(UiContext& ui, bool busy, const ServiceAccess& service, std::optional<Status>& status_line);
    // A status the service reported, by "我已支付" or a check.
    void apply(const Msg::OrderStatus& reported, std::optional<Status>& status_line);
    // An unfinished order of an earlier run becomes the current one again, with its payment code;
    // its checks go on as a new order's do (the first more than 3 s later).
    void resume(Order order, std::string product_id, UiContext& ui);

private:
    // What the session's request in flight asked for; Nothing once its order has been dismissed.
    enum class Asked { Nothing, Order, Payment };

    void apply(Msg::OrderCreated created, UiContext& ui, std::optional<Status>& status_line);
    void take_up(Order order, UiContext& ui);
    void take_check(std::optional<Status>& status_line);

    std::optional<Order> order_;
    std::string product_;
    std::string asked_product_;  // what the order request in flight is for
    OrderPhase phase_ = OrderPhase::Other;
    std::optional<Texture> qr_;
    std::optional<ResultReceiver> request_;  // the order request or "我已支付"
    Asked asked_ = Asked::Nothing;
    std::optional<ResultReceiver> check_;
    Clock::time_point last_check_{};
};

}  // namespace orvel
