// Starting background tasks: user requests (one at a time, with the busy flag and the status line
// they report into; each answers into the slot of whoever asked) and the single-purpose slots beside
// them (the order status check). A task is a callable returning the one Msg it sends back.
#pragma once
#include "app/layer.hpp"

#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "app/channels.hpp"
#include "widgets/ui_context.hpp"
#include "files/diagnostic_log.hpp"
#include "net/api_client.hpp"
#include "net/messages.hpp"

namespace orvel {

// Shown when a task dies without answering or its thread cannot start.
inline constexpr const char* TASK_ENDED_TEXT = "后台任务意外结束,请重试";
inline constexpr const char* TASK_START_FAILED_TEXT = "无法启动后台任务,请重试";

// The user's request in flight and the line that reports how things went. A request's answer goes
// back to the one who asked: App's own requests answer into `pending`, the order's into the order
// session (order_session.hpp). At most one user request is in flight, whoever asked.
struct Foreground {
    std::optional<ResultReceiver> pending;  // App's request in flight (sign-in, catalogue, ...)
    bool busy = false;                      // a user request is in flight; screens disable their controls
    std::optional<Status> status_line;      // shown until replaced; cleared when a request starts
};

// What a task takes from the window thread: the service address in force now and the signed-in
// token (empty when signed out). Tasks get copies, so a later change affects only later tasks.
struct ServiceAccess {
    std::string server;
    std::string token;
    std::shared_ptr<DiagnosticLog> log;  // where transport failures are written; may be null

    ApiClient client() const { return ApiClient(server, log); }
    // For transfers that may take minutes on a slow link and still arrive (the catalogue).
    ApiClient download_client() const { return ApiClient(server, log, DOWNLOAD_LIMITS); }
};

// How a task's answer reaches the window: it wakes the window at once, or it waits for a frame that
// comes anyway (a periodic check on a screen that already draws once a second).
enum class Delivery { Wake, NextFrame };

namespace detail {

// Runs `task` on a detached thread that sends its message and wakes the window (unless `waker` is
// null). Returns false when the thread could not be started.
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
            if (waker) waker->wake();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace detail

// The one way to start a user request: new channel into `slot` (dropping any older one), `busy`
// set, status line cleared, then the thread. `slot` is `fg.pending` or the asker's own.
template <class Task>
void start_request(Foreground& fg, std::optional<ResultReceiver>& slot, UiContext& ui, Task&& task) {
    auto [rx, tx] = make_result_channel();
    slot.emplace(std::move(rx));
    fg.busy = true;
    fg.status_line.reset();
    if (!detail::spawn(std::forward<Task>(task), std::move(tx), ui.waker())) {
        slot.reset();
        fg.busy = false;
        fg.status_line = Status{true, TASK_START_FAILED_TEXT};
    }
}

template <class Task>
void start_request(Foreground& fg, UiContext& ui, Task&& task) {
    start_request(fg, fg.pending, ui, std::forward<Task>(task));
}

// A request in a slot of its own: neither `busy` nor the status line is touched. A thread that
// cannot start leaves the slot empty, to be tried again.
template <class Task>
void start_in_slot(std::optional<ResultReceiver>& slot, UiContext& ui, Task&& task, Delivery delivery = Delivery::Wake) {
    auto [rx, tx] = make_result_channel();
    slot.emplace(std::move(rx));
    auto waker = delivery == Delivery::Wake ? ui.waker() : nullptr;
    if (!detail::spawn(std::forward<Task>(task), std::move(tx), std::move(waker))) slot.reset();
}

// Takes a slot's result if it has come, emptying the slot. A task that died without answering
// frees the slot and stands for what `if_ended` makes.
template <class IfEnded>
std::optional<Msg> take_result(std::optional<ResultReceiver>& slot, IfEnded&& if_ended) {
    if (!slot) return std::nullopt;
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

// The answer of a user request started into `slot`, once it has come: the user waits no longer. A
// task that died without answering stands for TASK_ENDED_TEXT.
inline std::optional<Msg> take_answer(Foreground& fg, std::optional<ResultReceiver>& slot) {
    auto msg = take_result(slot, [] { return Msg::error(TASK_ENDED_TEXT); });
    if (msg) fg.busy = false;
    return msg;
}

}  // namespace orvel
