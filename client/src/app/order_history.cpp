/*
 * Keeps a book of orders per account and service, and writes it to disk on a background thread.
 * Following the order session turns a new order or a changed status into a record and a save; a
 * separate queue asks the service about unfinished orders when the list is opened. The writer
 * holds at most one waiting book, so a burst of saves ends in one write of the newest. What a
 * write merged from the file comes back through the writer and is folded into the book on a later
 * tick. Nothing is saved until the history has been opened.
 */
#include "app/order_history.hpp"

#include <algorithm>
#include <thread>

#include "files/local_files.hpp"
#include "net/tasks.hpp"

namespace orvel {

namespace {

constexpr std::uint64_t RESUME_WITHIN_MS = 24ull * 60 * 60 * 1000;

// Lets a signed-out lookup return a reference that outlives the call.
const std::vector<OrderRecord> NONE;

// The result points into the vector that was passed in, so it is good only while that vector is
// unchanged; null when no product has the id.
const Product* product_named(const std::vector<Product>& products, const std::string& id) {
    const auto it = std::find_if(products.begin(), products.end(), [&](const Product& p) { return p.app == id; });
    return it == products.end() ? nullptr : &*it;
}

Order order_of(const OrderRecord& r) {
    Order o;
    o.amount = r.amount;
    o.order_id = r.order_id;
    o.plan_name = r.plan;
    o.note = r.note;
    o.status = r.status;
    o.qr = r.qr;
    return o;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

OrdersFileWriter::OrdersFileWriter(std::filesystem::path file, std::string unnamed_service)
    : file_(std::move(file)), unnamed_service_(std::move(unnamed_service)) {}

// Replaces a waiting book that no write has picked up yet: with A being written, saving B and then
// C writes only C after A.
void OrdersFileWriter::save(OrdersBook book) {
    std::lock_guard lock(shared_->mutex);
    shared_->next = std::move(book);
    shared_->unwritten.reset();  // the new book holds everything the failed one did
    start_locked();
}

// The caller holds the mutex. That also keeps the new thread from looking for work, or clearing
// the running flag, before the flag is set here.
void OrdersFileWriter::start_locked() {
    if (shared_->running) return;  // the running writer takes it next
    try {
        std::thread(run, shared_, file_, unnamed_service_).detach();
        shared_->running = true;
    } catch (const std::system_error&) {
        // No thread to be had: written here rather than lost.
        OrdersBook book = std::move(*std::exchange(shared_->next, std::nullopt));
        // This write happens with the mutex held, so the caller waits for the disk. A failed book
        // is kept for finish() to retry.
        if (!save_orders(file_, book, unnamed_service_)) shared_->unwritten = std::move(book);
    }
}

// Works on its own copies and a shared pointer, because the detached thread may outlive the writer
// object.
void OrdersFileWriter::run(std::shared_ptr<Shared> shared, std::filesystem::path file, std::string unnamed_service) {
    for (;;) {
        OrdersBook book;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->next) {
                // Cleared under the same lock that found nothing waiting. Otherwise a save could
                // arrive in between, see a running writer and leave its book with nobody to write
                // it.
                shared->running = false;
                shared->idle.notify_all();
                return;
            }
            book = std::move(*shared->next);
            shared->next.reset();
        }
        OrdersBook merged;
        // A failed write is not reported, like the account file's; a file that cannot be read is
        // left alone, and the book waits for the next save (or the close) to try again.
        const bool saved = save_orders(file, book, unnamed_service, 0, &merged);
        std::lock_guard lock(shared->mutex);
        // A failed book is kept only if no newer one is waiting, since the next round writes that
        // one instead.
        if (saved) {
            shared->merged = std::move(merged);
        } else if (!shared->next) {
            shared->unwritten = std::move(book);
        }
    }
}

// Hands over each merge result once; a later successful write replaces one not yet collected.
std::optional<OrdersBook> OrdersFileWriter::take_merged() {
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->merged, std::nullopt);
}

// Both waits share one deadline, so the retry gets only the time the first wait left over. True
// means nothing is left unwritten; false means time ran out or the retry failed too.
bool OrdersFileWriter::finish(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(shared_->mutex);
    const auto idle = [&] { return !shared_->running && !shared_->next; };
    if (!shared_->idle.wait_until(lock, until, idle)) return false;
    if (!shared_->unwritten) return true;
    shared_->next = std::exchange(shared_->unwritten, std::nullopt);
    start_locked();
    return shared_->idle.wait_until(lock, until, idle) && !shared_->unwritten;
}

void OrdersFileWriter::wait_idle() {
    std::unique_lock lock(shared_->mutex);
    shared_->idle.wait(lock, [&] { return !shared_->running && !shared_->next; });
}

// ---------------------------------------------------------------------------------------------

std::string order_status_words(const OrderRecord& record) {
    // Tested first because dismissing leaves the status alone: a cancelled record still says
    // "pending" underneath.
    if (record.dismissed) return "已取消";
    if (record.status == "pending") return "待支付";
    if (record.status == "await_confirm") return "待确认";
    if (record.status == "paid") return "已完成";
    if (record.status == "rejected") return "已拒绝";
    return record.status;
}

// Reading comes before the writer is created, since the path is moved into it.
void OrderHistory::open(std::filesystem::path file, const std::string& server) {
    OrdersLoad load = load_orders(file, server);
    book_ = std::move(load.book);
    unreadable_ = load.outcome == OrdersRead::Unreadable;
    resume_due_ = true;
    writer_ = std::make_unique<OrdersFileWriter>(std::move(file), server);
}

void OrderHistory::save() {
    if (writer_) writer_->save(book_);
}

const std::vector<OrderRecord>& OrderHistory::of(const std::optional<Account>& account, const std::string& server) const {
    return account ? book_.of({account->email, server}) : NONE;
}

// Speaks only of an order brought back by resume(), and not while its own product page is
// selected. The pointer leads into the book, so don't keep it across a change.
const OrderRecord* OrderHistory::notice(const OrderSession& session, const std::optional<std::string>& selected) const {
    if (!resumed_ || !followed_ || !session.open() || session.order()->order_id != *resumed_) return nullptr;
    if (selected && *selected == session.product()) return nullptr;
    for (const OrderRecord& r : book_.of(followed_->owner))
        if (r.order_id == *resumed_) return &r;
    return nullptr;
}

void OrderHistory::resume(OrderSession& session, const std::optional<Account>& account, const std::string& server,
                          UiContext& ui) {
    // The request is used up even when nobody is signed in or an order is already open.
    if (!std::exchange(resume_due_, false) || !account || session.order()) return;
    const std::uint64_t now = ui.wall_ms();
    const OrdersOwner owner{account->email, server};
    // The guard keeps the unsigned subtraction from wrapping: a clock at 90,000,000 ms gives a
    // cutoff of 3,600,000, one at 50,000,000 gives 0.
    const OrderRecord* r = book_.resumable(owner, now > RESUME_WITHIN_MS ? now - RESUME_WITHIN_MS : 0);
    if (!r) return;
    session.resume(order_of(*r), r->app, ui);
    // Marked as followed with its recorded status, so follow() sees no change and does not file it
    // again with a new creation time.
    followed_ = Followed{r->order_id, r->status, owner};
    resumed_ = r->order_id;
}

// Compares the session with what was last recorded, so repeated calls without a change write
// nothing.
void OrderHistory::follow(const OrderSession& session, const std::optional<Account>& account,
                          const std::string& server, const std::vector<Product>& products, UiContext& ui) {
    const Order* order = session.order();
    if (!order) {
        followed_.reset();
        resumed_.reset();
        return;
    }
    const bool same_order = followed_ && followed_->order_id == order->order_id;
    if (same_order && followed_->status == order->status) return;
    if (!same_order) {
        resumed_.reset();
        // Orders are made signed in; should one ever turn up without an account, there is nobody
        // to file it under. An order whose sign-in ends later stays with its owner (below).
        if (!account) {
            followed_.reset();
            return;
        }
        OrderRecord r;
        r.order_id = order->order_id;
        r.app = session.product();
        const Product* product = product_named(products, r.app);
        // Falls back to the product id when the catalogue lacks the product or its name is empty.
        r.product = product && !product->name.empty() ? product->name : r.app;
        r.plan = order->plan_name;
        r.amount = order->amount;
        r.created = ui.wall_ms();
        r.status = order->status;
        r.qr = order->qr;
        r.note = order->note;
        const OrdersOwner owner{account->email, server};
        book_.put(owner, std::move(r));
        followed_ = Followed{order->order_id, order->status, owner};
        save();
        return;
    }
    // Filed under the owner remembered at the start, not the account passed in now.
    followed_->status = order->status;
    if (book_.change(followed_->owner, order->order_id, [&](OrderRecord& r) { r.status = order->status; })) save();
    const OrderPhase phase = session.phase();
    if (phase == OrderPhase::Paid || phase == OrderPhase::Rejected) ui.ask_attention();
}

// Has to run before the session drops its order, as apply_intents does, because the id is read
// from there.
void OrderHistory::dismissed(const OrderSession& session) {
    if (!session.open() || !followed_ || followed_->order_id != session.order()->order_id) return;
    if (book_.change(followed_->owner, followed_->order_id, [](OrderRecord& r) { r.dismissed = true; })) save();
}

void OrderHistory::list_shown(bool shown, const OrderSession& session, const std::optional<Account>& account,
                              const std::string& server) {
    // Acts only on the change from hidden to shown, so a list that stays open does not queue its
    // checks every frame.
    if (std::exchange(list_shown_, shown) || !shown || !account) return;
    // Checks of another account or service were dropped by tick() earlier in this frame.
    const OrdersOwner owner{account->email, server};
    list_owner_ = owner;
    to_check_.clear();
    const std::string current = session.order() ? session.order()->order_id : std::string();
    for (const OrderRecord& r : book_.of(owner)) {
        const bool asked = std::any_of(checks_.begin(), checks_.end(), [&](const Check& c) { return c.order_id == r.order_id; });
        // Leaves out the session's current order and any whose earlier check is still in flight.
        if (r.unfinished() && r.order_id != current && !asked) to_check_.push_back(r.order_id);
    }
}

void OrderHistory::tick(UiContext& ui, const ServiceAccess& service, const std::optional<Account>& account) {
    // What another copy of the program recorded, now that a save merged it into the file.
    if (auto merged = writer_ ? writer_->take_merged() : std::nullopt) book_ = merge_orders(*merged, book_);
    if (list_owner_ && (!account || list_owner_->email != account->email || list_owner_->service != service.server)) {
        // The checks in flight are let go unanswered, like the order session's own.
        to_check_.clear();
        checks_.clear();
        list_owner_.reset();
    }
    bool changed = false;
    for (auto it = checks_.begin(); it != checks_.end();) {
        // A check that fails in any way (401, no connection, a task that died) leaves its row.
        auto msg = take_result(it->answer, [] { return Msg{Msg::OrderStatus{}}; });
        // An empty slot means the check has ended, with or without a message; a filled one is
        // still waiting.
        if (!it->answer) {
            const auto* reported = msg ? std::get_if<Msg::OrderStatus>(&msg->kind) : nullptr;
            // An empty status, which the fallback above yields, changes nothing.
            if (reported && !reported->status.empty())
                changed |= book_.change(*list_owner_, it->order_id, [&](OrderRecord& r) { r.status = reported->status; });
            it = checks_.erase(it);
        } else {
            ++it;
        }
    }
    while (checks_.size() < CHECKS_AT_ONCE && !to_check_.empty()) {
        Check check{std::move(to_check_.front()), std::nullopt};
        to_check_.pop_front();
        start_in_slot(check.answer, ui, [client = service.client(), token = service.token, id = check.order_id]() mutable {
            return order_status_task(std::move(client), std::move(token), std::move(id));
        });
        // A check whose slot stayed empty did not start and is dropped; its order is queued again
        // when the list is next opened.
        if (check.answer) checks_.push_back(std::move(check));
    }
    // One save covers every status that changed in this tick.
    if (changed) save();
}

}  // namespace orvel
