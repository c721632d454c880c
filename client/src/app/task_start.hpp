// Starting background tasks: the foreground slot (one user-started request at a time, with the busy
// flag and the status line it reports into) and the single-purpose slots beside it (the order status
// check). A task is a callable returning the one Msg it sends back.
#pragma once
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "app/channels.hpp"
#include "app/ui_context.hpp"
#include "net/api_client.hpp"
#include "net/messages.hpp"

namespace orvel {

// Shown when a task dies without answering or its thread cannot start.
inline constexpr const char* TASK_ENDED_TEXT = "后台任务意外结束,请重试";
inline constexpr const char* TASK_START_FAILED_TEXT = "无法启动后台任务,请重试";

// The request a user action started, and the line that reports how things went.
struct Foreground {
    std::optional<ResultReceiver> pending;  // the request in flight
    bool busy = false;                      // set while `pending` is; screens disable their controls
    std::optional<Status> status_line;      // shown until replaced; cleared when a request starts
};

// What a task takes from the window thread: the service address in force now and the signed-in
// token (empty when signed out). Tasks get copies, so a later change affects only later tasks.
struct ServiceAccess {
    std::string server;
    std::string token;

    ApiClient client() const { return ApiClient(server); }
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

// The one way to start a foreground request: new channel into `pending` (dropping any older one),
// `busy` set, status line cleared, then the thread.
template <class Task>
void start_request(Foreground& fg, UiContext& ui, Task&& task) {
    auto [rx, tx] = make_result_channel();
    fg.pending.emplace(std::move(rx));
    fg.busy = true;
    fg.status_line.reset();
    if (!detail::spawn(std::forward<Task>(task), std::move(tx), ui.waker())) {
        fg.pending.reset();
        fg.busy = false;
        fg.status_line = Status{true, TASK_START_FAILED_TEXT};
    }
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

}  // namespace orvel
