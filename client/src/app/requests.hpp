// Starting background tasks and applying their one result message to App.
#pragma once
#include <system_error>
#include <thread>
#include <utility>

#include "app/app.hpp"
#include "net/api_client.hpp"

namespace orvel {

// Shown when a task dies without answering or its thread cannot start.
inline constexpr const char* TASK_ENDED_TEXT = "后台任务意外结束,请重试";
inline constexpr const char* TASK_START_FAILED_TEXT = "无法启动后台任务,请重试";

namespace detail {

// Runs `task` on a detached thread that sends its message and wakes the window. Returns false when
// the thread could not be started.
template <class Task>
bool spawn(Task&& task, ResultSender sender, std::shared_ptr<Waker> waker) {
    try {
        std::thread([task = std::forward<Task>(task), sender = std::move(sender), waker = std::move(waker)]() mutable {
            try {
                sender.send(task());
            } catch (...) {
                // Dropping the sender without a message tells the window the task failed.
                sender = ResultSender();
            }
            waker->wake();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace detail

// The one way to start a foreground request: new channel into `pending` (dropping any older one),
// `busy` set, status line cleared, then the thread. `task` is a callable returning Msg.
template <class Task>
void start_request(App& app, UiContext& ui, Task&& task) {
    auto [rx, tx] = make_result_channel();
    app.pending.emplace(std::move(rx));
    app.busy = true;
    app.status_line.reset();
    if (!detail::spawn(std::forward<Task>(task), std::move(tx), ui.waker())) {
        app.pending.reset();
        app.busy = false;
        app.status_line = Status{true, TASK_START_FAILED_TEXT};
    }
}

// Same for the order status poll: its own slot, `busy` and the status line untouched.
template <class Task>
void start_poll(App& app, UiContext& ui, Task&& task) {
    auto [rx, tx] = make_result_channel();
    app.poll_pending.emplace(std::move(rx));
    if (!detail::spawn(std::forward<Task>(task), std::move(tx), ui.waker())) app.poll_pending.reset();
}

// A fresh service client for a task, from the address in force now.
inline ApiClient client_for(const App& app) { return ApiClient(app.server); }
// The signed-in token, or empty when nobody is signed in.
inline std::string token_of(const App& app) { return app.account ? app.account->token : std::string(); }

void apply_message(App& app, UiContext& ui, Msg msg);

// An order awaits payment or confirmation: buy buttons are off and its status is checked.
inline bool order_open(const App& app) {
    return app.order && (app.order->status == "pending" || app.order->status == "await_confirm");
}
// The payment panel is shown: an open order, or one just confirmed as paid.
inline bool order_panel_shown(const App& app) { return order_open(app) || (app.order && app.order->status == "paid"); }

// Forgets the current order. A status check still in flight belonged to it, so its answer must
// not reach whatever order comes next: the poll slot is dropped with it.
void clear_order(App& app);

// Tasks started from screens.
void start_catalog_load(App& app, UiContext& ui);
void start_order(App& app, UiContext& ui, const std::string& product_id, const std::string& plan_id);
void start_order_poll(App& app, UiContext& ui);

}  // namespace orvel
