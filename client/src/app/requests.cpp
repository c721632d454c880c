#include "app/requests.hpp"

#include <type_traits>

#include "files/local_files.hpp"
#include "net/tasks.hpp"

namespace orvel {

inline constexpr const char* PAID_TEXT = "付款已确认,感谢购买!";

void clear_order(App& app) {
    app.order.reset();
    app.poll_pending.reset();
}

void apply_message(App& app, UiContext& ui, Msg msg) {
    std::visit(
        [&](auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Msg::Status>) {
                app.status_line = Status{m.is_error, std::move(m.text)};
            } else if constexpr (std::is_same_v<T, Msg::Catalog>) {
                app.products = std::move(m.products);
                app.site = std::move(m.site);
            } else if constexpr (std::is_same_v<T, Msg::Registered>) {
                app.register_mode = false;
                app.login_email = app.reg_email;
                app.reg_password.clear();
                app.reg_password2.clear();
                app.status_line = Status{false, "注册成功,请用它登录"};
            } else if constexpr (std::is_same_v<T, Msg::LoggedIn>) {
                app.account = std::move(m.account);
                app.show_account = false;
                app.login_password.clear();
                app.status_line = Status{false, "已登录"};
            } else if constexpr (std::is_same_v<T, Msg::OrderCreated>) {
                clear_order(app);
                app.order = std::move(m.order);
                app.order->status = "pending";
                app.pay_qr.reset();
                app.last_poll = ui.now();
                app.status_line = Status{false, "已下单,请扫码支付后点「我已支付」"};
            } else if constexpr (std::is_same_v<T, Msg::OrderStatus>) {
                if (m.status.empty() || !app.order) return;
                const std::string old = std::exchange(app.order->status, m.status);
                if (m.status == "paid" && old != "paid") {
                    app.status_line = Status{false, PAID_TEXT};
                } else if (m.status == "rejected") {
                    app.status_line = Status{true, "订单被驳回,请联系客服"};
                }
            } else if constexpr (std::is_same_v<T, Msg::LoggedOut>) {
                app.account.reset();
                clear_order(app);
                app.status_line = Status{false, "已退出登录"};
            } else if constexpr (std::is_same_v<T, Msg::LoginExpired>) {
                app.account.reset();
                delete_account(app.account_file());
                app.status_line = Status{true, "登录已过期,请重新登录"};
            }
        },
        msg.kind);
}

void start_catalog_load(App& app, UiContext& ui) {
    app.catalog_requested = true;
    start_request(app, ui, [client = client_for(app)]() mutable { return load_catalog_task(std::move(client)); });
}

void start_order(App& app, UiContext& ui, const std::string& product_id, const std::string& plan_id) {
    start_request(app, ui, [client = client_for(app), token = token_of(app), product_id, plan_id]() mutable {
        return create_order_task(std::move(client), std::move(token), std::move(product_id), std::move(plan_id));
    });
}

void start_order_poll(App& app, UiContext& ui) {
    app.last_poll = ui.now();
    start_poll(app, ui, [client = client_for(app), token = token_of(app), id = app.order->order_id]() mutable {
        return order_status_task(std::move(client), std::move(token), std::move(id));
    });
}

}  // namespace orvel
