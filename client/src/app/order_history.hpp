// The orders of earlier runs and of this one, as the orders file keeps them: recorded when an order
// is created and each time its status changes, brought back after a restart while still unfinished,
// and checked again when the user opens the list of their orders.
#pragma once
#include "app/layer.hpp"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/order_session.hpp"
#include "app/task_start.hpp"
#include "catalog/catalog.hpp"
#include "files/account.hpp"
#include "files/orders_file.hpp"
#include "widgets/ui_context.hpp"

namespace orvel {

// Writes the orders file on a thread of its own, like the account file's writes: a save held up
// by another program (up to 2 s on Windows) never stalls a frame. One writer thread at a time, and
// only the newest text waiting, so an older state can never land after a newer one.
class OrdersFileWriter {
public:
    explicit OrdersFileWriter(std::filesystem::path file);
    void save(std::string text);
    // Until every save asked for so far has been written (tests, and nothing else).
    void wait_idle();

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable idle;
        std::optional<std::string> next;
        bool running = false;
    };
    static void run(std::shared_ptr<Shared> shared, std::filesystem::path file);

    std::filesystem::path file_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// How the list and the notice put an order's status into words.
std::string order_status_words(const OrderRecord& record);

class OrderHistory {
public:
    // At start-up: the file as it is (moved aside and begun anew when it cannot be read).
    void open(std::filesystem::path file);

    const std::vector<OrderRecord>& of(const std::optional<Account>& account) const;
    // The notice of an order brought back from an earlier run, while it is the current order and
    // its page is not open; null otherwise.
    const OrderRecord* notice(const OrderSession& session, const std::optional<std::string>& selected) const;

    // After start-up (open) and after each sign-in (want_resume), on the next frame: the account's
    // newest unfinished order of the last 24 hours becomes the current order again, unless there
    // already is one.
    void want_resume() { resume_due_ = true; }
    void resume(OrderSession& session, const std::optional<Account>& account, UiContext& ui);
    // Every frame, after the session has taken its answers: records a new order or a changed
    // status, and asks for the user's attention when an order ends while they look elsewhere.
    void follow(const OrderSession& session, const std::optional<Account>& account, const std::vector<Product>& products,
                UiContext& ui);
    // "取消订单" on an open order: kept as the user's cancellation.
    void dismissed(const OrderSession& session);

    // Every frame, whether the list is on screen. Each time it opens, its unfinished orders are
    // asked for their status (not the current order, which checks itself), at most
    // CHECKS_AT_ONCE at a time.
    void list_shown(bool shown, const OrderSession& session, const std::optional<Account>& account);
    // Every frame: the answers of those checks, and the next ones.
    void tick(UiContext& ui, const ServiceAccess& service);
    bool checking() const { return !checks_.empty() || !to_check_.empty(); }

    static constexpr std::size_t CHECKS_AT_ONCE = 3;

    // For tests: until the file holds everything recorded so far.
    void wait_written() {
        if (writer_) writer_->wait_idle();
    }

private:
    struct Followed {
        std::string order_id;
        std::string status;
        std::string owner;  // the e-mail signed in when the order was made
    };
    struct Check {
        std::string order_id;
        std::optional<ResultReceiver> answer;
    };

    void save();

    OrdersBook book_;
    std::unique_ptr<OrdersFileWriter> writer_;
    std::optional<Followed> followed_;
    std::optional<std::string> resumed_;  // the order brought back, while the notice may show
    bool resume_due_ = false;
    bool list_shown_ = false;
    std::string list_owner_;
    std::deque<std::string> to_check_;
    std::vector<Check> checks_;
};

}  // namespace orvel
