// Orders of the demo service and their states: "pending" -> "await_confirm" -> "paid" or
// "rejected". Not locked: the service guards it.
#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::demo {

struct DemoOrder {
    std::string id;
    std::string email;
    std::string app;
    std::string plan;
    std::string plan_name;
    double amount = 0;
    std::string status = "pending";
    std::int64_t created_ms = 0;   // system clock, ms since 1970
    std::int64_t reported_ms = 0;  // when the buyer reported the payment; 0 before that
};

class Orders {
public:
    const DemoOrder& create(std::string email, std::string app, std::string plan, std::string plan_name,
                            double amount, std::int64_t now_ms);
    DemoOrder* find(const std::string& id);
    const std::vector<DemoOrder>& all() const { return orders_; }  // oldest first

    // The buyer's "I have paid": only a pending order moves on; later states stay as they are.
    static void report_paid(DemoOrder& order, std::int64_t now_ms);
    // The operator's decision ("paid" or "rejected"): only an undecided order (pending or
    // await_confirm) takes it, and only once. False when the order was already decided.
    static bool decide(DemoOrder& order, const std::string& status);
    // Orders reported paid at least delay_ms ago become "paid". True when any changed.
    bool confirm_due(std::int64_t now_ms, std::int64_t delay_ms);

    // What the buyer sees, and the operator's fuller view.
    static nlohmann::json buyer_json(const DemoOrder& order);
    static nlohmann::json operator_json(const DemoOrder& order);

    nlohmann::json to_json() const;
    static Orders from_json(const nlohmann::json& doc);

private:
    std::vector<DemoOrder> orders_;
};

}  // namespace orvel::demo
