// The orders of earlier runs and of this one, as the orders file keeps them: recorded when an order
// is created and each time its status changes, brought back after a restart while still unfinished,
// and checked again when the user opens the list of their orders.
#pragma once
#include "app/layer.hpp"

#include <chrono>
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
// by another program (up to 2 s on Windows) or by another copy's save never stalls a frame. One
// writer thread at a time, and only the newest book waiting, so an older state can never land
// after a newer one. Each write merges into what the file holds (orders_file.hpp); what came of
// the merge is handed back, so orders another copy recorded show here too.
class OrdersFileWriter {
public:
    // `unnamed_service`: whose records written before orders carried their service are.
    OrdersFileWriter(std::filesystem::path file, std::string unnamed_service);
    void save(OrdersBook book);
    // The file as the last successful write left it, once after each such write; nothing else.
    std::optional<OrdersBook> take_merged();
    // At the window's close: until every save asked for so far has been tried, and once more the
    // last one that failed (a file that could not be read meanwhile), for at most `bound`. True
    // when nothing is left unwritten.
    bool finish(std::chrono::milliseconds bound);
    // Until every save asked for so far has been tried (tests, and nothing else).
    void wait_idle();

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable idle;
        std::optional<OrdersBook> next;
        std::optional<OrdersBook> unwritten;  // the last book whose write failed
        std::optional<OrdersBook> merged;
        bool running = false;
    };
    static void run(std::shared_ptr<Shared> shared, std::filesystem::path file, std::string unnamed_service);
    void start_locked();

    std::filesystem::path file_;
    std::string unnamed_service_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// How long the window's close waits for the orders file to be written: a save held up by a
// scanner is retried for 2 s, and waits for another copy's save before that.
inline constexpr std::chrono::milliseconds ORDERS_CLOSE_WAIT{3000};

// How the list and the notice put an order's status into words.
std::string order_status_words(const OrderRecord& record);

class OrderHistory {
public:
    // At start-up: the file as it is (moved aside and begun anew when it does not parse; left
    // alone when it cannot be read, and merged into once it can). Records written before orders
    // carried their service address belong to `server`, the address in force at this first read.
    void open(std::filesystem::path file, const std::string& server);

    // The signed-in account's orders at that service.
    const std::vector<OrderRecord>& of(const std::optional<Account>& account, const std::string& server) const;
    // The notice of an order brought back from an earlier run, while it is the current order and
    // its page is not open; null otherwise.
    const OrderRecord* notice(const OrderSession& session, const std::optional<std::string>& selected) const;

    // After start-up (open), after each sign-in and after the service address changed
    // (want_resume), on the next frame: the account's newest unfinished order of the last 24 hours
    // at the current service becomes the current order again, unless there already is one.
    void want_resume() { resume_due_ = true; }
    void resume(OrderSession& session, const std::optional<Account>& account, const std::string& server, UiContext& ui);
    // Every frame, after the session has taken its answers: records a new order or a changed
    // status, and asks for the user's attention when an order ends while they look elsewhere.
    void follow(const OrderSession& session, const std::optional<Account>& account, const std::string& server,
                const std::vector<Product>& products, UiContext& ui);
    // "取消订单" on an open order: kept as the user's cancellation.
    void dismissed(const OrderSession& session);

    // Every frame, whether the list is on screen. Each time it opens, its unfinished orders are
    // asked for their status (not the current order, which checks itself), at most
    // CHECKS_AT_ONCE at a time.
    void list_shown(bool shown, const OrderSession& session, const std::optional<Account>& account,
                    const std::string& server);
    // Every frame: the answers of those checks, and the next ones; the orders another copy wrote
    // into the file. Checks asked for one account at one service are dropped, answered or not,
    // as soon as another account is signed in (or none) or the address changes: they would go
    // out with someone else's token, to another shop.
    void tick(UiContext& ui, const ServiceAccess& service, const std::optional<Account>& account);
    bool checking() const { return !checks_.empty() || !to_check_.empty(); }

    static constexpr std::size_t CHECKS_AT_ONCE = 3;

    // At the window's close: the last saves, for at most `bound`.
    bool finish_writing(std::chrono::milliseconds bound = ORDERS_CLOSE_WAIT) {
        return !writer_ || writer_->finish(bound);
    }
    // The file could not be read at start-up (its saves wait until it can be).
    bool file_unreadable() const { return unreadable_; }

    // For tests: until the file holds everything recorded so far.
    void wait_written() {
        if (writer_) writer_->wait_idle();
    }

private:
    struct Followed {
        std::string order_id;
        std::string status;
        OrdersOwner owner;  // signed in when the order was made, at the service it was made with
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
    bool unreadable_ = false;
    std::optional<OrdersOwner> list_owner_;  // whose orders the checks below are about
    std::deque<std::string> to_check_;
    std::vector<Check> checks_;
};

}  // namespace orvel
