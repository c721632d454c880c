// The orders file beside the executable: per account e-mail and service address, the newest orders
// made in this program, so an order whose payment is still being confirmed survives a restart and
// the user keeps a record of what was bought. It never holds a token or a password.
//
// More than one copy of the program may write it (two Windows starts that did not find each
// other, an installation shared through a folder): a save therefore never simply overwrites. Under
// the lock file beside it, it reads what is there, merges its own records in and replaces the file.
#pragma once
#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/lock_file.hpp"

namespace orvel {

inline constexpr std::string_view ORDERS_FILE_NAME = "orvel-orders.json";
// A file that does not parse is renamed to "<name>.bad-<UTC time>" (".bad-20270115-080000", then
// "-2", "-3" … within the same second), so no earlier copy is ever replaced.
inline constexpr std::string_view ORDERS_BAD_SUFFIX = ".bad-";
// Beside the orders file; held by whichever copy is reading and replacing it.
inline constexpr std::string_view ORDERS_LOCK_SUFFIX = ".lock";
// Per account and service; the oldest go first.
inline constexpr std::size_t ORDERS_KEPT = 50;
// How long a save waits for another copy's save before it goes ahead without the lock (a copy
// stuck holding it must not stop this one from keeping its orders).
inline constexpr std::chrono::milliseconds ORDERS_LOCK_WAIT{2000};

// One order as the file keeps it. `status` is the service's last known text, whatever it is.
struct OrderRecord {
    std::string order_id;
    std::string app;      // the product's identifier
    std::string product;  // the product's name when it was ordered
    std::string plan;     // the plan's name
    std::optional<double> amount;
    std::uint64_t created = 0;  // milliseconds since 1970 (system clock)
    std::string status;
    bool dismissed = false;  // the user let it go with "取消订单"; the service may still hold it
    // Kept only while the order is unfinished, so it can be paid after a restart.
    std::optional<std::string> qr;
    std::string note;

    // Awaits payment or confirmation, and the user has not let it go.
    bool unfinished() const { return !dismissed && (status == "pending" || status == "await_confirm"); }

    bool operator==(const OrderRecord&) const = default;
};

// Whose orders: the e-mail signed in when they were made, at the service they were made with.
// Order numbers are the service's own, so the same number at another shop is another order.
struct OrdersOwner {
    std::string email;
    std::string service;

    auto operator<=>(const OrdersOwner&) const = default;
};

// Every owner's orders, newest first.
struct OrdersBook {
    std::map<OrdersOwner, std::vector<OrderRecord>> owners;

    const std::vector<OrderRecord>& of(const OrdersOwner& owner) const;
    // Adds the order at the front, or replaces the one with its identifier where it stands; drops
    // the owner's oldest past ORDERS_KEPT. A finished order loses its payment code.
    void put(const OrdersOwner& owner, OrderRecord record);
    OrderRecord* find(const OrdersOwner& owner, const std::string& order_id);
    // Edits the owner's order with that identifier where it stands, under put's rules. True when
    // there was one and the edit changed it.
    bool change(const OrdersOwner& owner, const std::string& order_id, const std::function<void(OrderRecord&)>& edit);
    // The newest unfinished order created after `not_before` (ms since 1970), or none.
    const OrderRecord* resumable(const OrdersOwner& owner, std::uint64_t not_before) const;

    bool operator==(const OrdersBook&) const = default;
};

// What two writers recorded of one book, as one: every order either of them has, and of an order
// both have, the further status (pending, then await_confirm, then any final word; between two
// final words `ours`) and a dismissal by either. Newest first, ORDERS_KEPT per owner.
OrdersBook merge_orders(const OrdersBook& theirs, const OrdersBook& ours);

std::string orders_text(const OrdersBook& book);
// Nothing when the text is not an orders file (not strict JSON, or a member of the wrong type).
// Records written before orders carried their service address belong to `unnamed_service`.
std::optional<OrdersBook> parse_orders(std::string_view text, const std::string& unnamed_service = {});

// The outcome of reading the file.
enum class OrdersRead {
    Read,       // the file was there and is an orders file
    Missing,    // no file yet
    MovedAside, // it did not parse and was renamed out of the way (a new book starts)
    Unreadable, // it could not be opened or read, or a damaged one could not be moved: left as it
                // is, and no save may replace it while that lasts
};

struct OrdersLoad {
    OrdersBook book;
    OrdersRead outcome = OrdersRead::Missing;
    std::filesystem::path moved_to;  // for MovedAside
};

// Reads the file, under its lock. `now_ms` names a damaged copy.
OrdersLoad load_orders(const std::filesystem::path& file, const std::string& unnamed_service = {},
                       std::uint64_t now_ms = 0);

// Merges `book` into what the file holds now and replaces it (owner-only), under its lock. A file
// that cannot be read is left alone (false); one that does not parse is moved aside first. True
// when the file now holds the merge. `merged`, when given, receives what was written. The lock is
// waited for up to `lock_wait`.
bool save_orders(const std::filesystem::path& file, const OrdersBook& book, const std::string& unnamed_service = {},
                 std::uint64_t now_ms = 0, OrdersBook* merged = nullptr,
                 std::chrono::milliseconds lock_wait = ORDERS_LOCK_WAIT);

// The lock beside the orders file ("<file>.lock", lock_file.hpp says how it is kept from others),
// held for as long as the object lives. Waits up to `wait` for another holder.
class OrdersLock {
public:
    explicit OrdersLock(const std::filesystem::path& orders_file, std::chrono::milliseconds wait = ORDERS_LOCK_WAIT);

    bool held() const { return lock_.held(); }

private:
    LockFile lock_;
};

std::filesystem::path orders_lock_path(const std::filesystem::path& orders_file);

}  // namespace orvel
