// The orders file beside the executable: per account e-mail, the newest orders made in this
// program, so an order whose payment is still being confirmed survives a restart and the user
// keeps a record of what was bought. It never holds a token or a password.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

inline constexpr std::string_view ORDERS_FILE_NAME = "orvel-orders.json";
inline constexpr std::string_view ORDERS_BAD_SUFFIX = ".bad";
// Per account; the oldest go first.
inline constexpr std::size_t ORDERS_KEPT = 50;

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

// Every account's orders, newest first, keyed by the e-mail signed in when they were made.
struct OrdersBook {
    std::map<std::string, std::vector<OrderRecord>> accounts;

    const std::vector<OrderRecord>& of(const std::string& email) const;
    // Adds the order at the front, or replaces the one with its identifier where it stands; drops
    // the account's oldest past ORDERS_KEPT. A finished order loses its payment code.
    void put(const std::string& email, OrderRecord record);
    OrderRecord* find(const std::string& email, const std::string& order_id);
    // Edits the account's order with that identifier where it stands, under put's rules. True when
    // there was one and the edit changed it.
    bool change(const std::string& email, const std::string& order_id, const std::function<void(OrderRecord&)>& edit);
    // The newest unfinished order created after `not_before` (ms since 1970), or none.
    const OrderRecord* resumable(const std::string& email, std::uint64_t not_before) const;

    bool operator==(const OrdersBook&) const = default;
};

std::string orders_text(const OrdersBook& book);
// Nothing when the text is not an orders file (not strict JSON, or a member of the wrong type).
std::optional<OrdersBook> parse_orders(std::string_view text);

// Reads the file. A missing file is an empty book; one that cannot be read is renamed to
// "<name>.bad" (replacing an older one) and an empty book starts.
OrdersBook load_orders(const std::filesystem::path& file);
// Replaces the file the way the account file is replaced (owner-only). False when it failed.
bool save_orders(const std::filesystem::path& file, const OrdersBook& book);

}  // namespace orvel
