// What a background task hands back to the window thread: exactly one Msg per task.
#pragma once
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog/catalog.hpp"
#include "files/account.hpp"

namespace orvel {

// The status line: a text and whether it reports a failure.
struct Status {
    bool is_error = false;
    std::string text;

    bool operator==(const Status&) const = default;
};

// The current order, as the service created it and as later status reports changed it.
struct Order {
    std::optional<double> amount;
    std::string order_id;
    std::string plan_name;
    std::string note;
    std::string status;  // "pending" when created; afterwards whatever the service reports
    std::optional<std::string> qr;

    bool operator==(const Order&) const = default;
};

struct Msg {
    using Status = orvel::Status;
    struct Catalog {
        std::vector<Product> products;
        nlohmann::json site;  // null when the site document could not be loaded
        // The service confirmed the kept copy the window shows (304): keep it; `products`, or
        // `site`, is then empty.
        bool unchanged = false;
        bool site_unchanged = false;
    };
    struct Registered {};
    struct LoggedIn {
        Account account;
    };
    struct OrderCreated {
        Order order;  // its status is set when the result is applied
    };
    struct OrderStatus {
        std::string status;  // empty when no status could be obtained
    };
    struct LoggedOut {
        SignOut file = SignOut::Done;  // whether the account file still holds the sign-in
    };
    struct LoginExpired {};

    using Kind = std::variant<Status, Catalog, Registered, LoggedIn, OrderCreated, OrderStatus,
                              LoggedOut, LoginExpired>;
    Kind kind;

    static Msg error(std::string text) { return Msg{Status{true, std::move(text)}}; }
    static Msg info(std::string text) { return Msg{Status{false, std::move(text)}}; }
};

}  // namespace orvel
