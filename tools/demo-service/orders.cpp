/*
 * Keeps the orders in one vector, oldest first, and moves them through their states, which are
 * plain strings. An order starts as pending, report_paid makes it await_confirm, and decide or
 * confirm_due settles it. find hands out pointers into the vector and create may reallocate it, so
 * no pointer or reference should be kept across a create. to_json and from_json carry the list to
 * a document and back.
 */
#include "orders.hpp"

#include "accounts.hpp"

namespace orvel::demo {

using nlohmann::json;

const DemoOrder& Orders::create(std::string email, std::string app, std::string plan, std::string plan_name,
                                double amount, std::int64_t now_ms) {
    std::string id;
    do {
        id = "OV-" + random_hex(5);
        // Hex letters are raised before the lookup, so the duplicate check compares the id in its
        // stored form. The prefix is unaffected.
        for (char& c : id) {
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        }
    } while (find(id) != nullptr);
    // The values follow the field order of DemoOrder; the last 0 is reported_ms.
    orders_.push_back({std::move(id), std::move(email), std::move(app), std::move(plan), std::move(plan_name), amount,
                       "pending", now_ms, 0});
    return orders_.back();
}

DemoOrder* Orders::find(const std::string& id) {
    for (DemoOrder& o : orders_)
        if (o.id == id) return &o;
    return nullptr;
}

void Orders::report_paid(DemoOrder& order, std::int64_t now_ms) {
    // A repeated report changes nothing, so it cannot restart the delay that confirm_due measures.
    if (order.status != "pending") return;
    order.status = "await_confirm";
    order.reported_ms = now_ms;
}

bool Orders::decide(DemoOrder& order, const std::string& status) {
    if (order.status != "pending" && order.status != "await_confirm") return false;
    order.status = status;
    return true;
}

bool Orders::confirm_due(std::int64_t now_ms, std::int64_t delay_ms) {
    bool changed = false;
    for (DemoOrder& o : orders_) {
        // With reported_ms 10000 and a delay of 5000, the order stays at 14999 and becomes paid at
        // 15000. Pending orders are not touched.
        if (o.status == "await_confirm" && now_ms - o.reported_ms >= delay_ms) {
            o.status = "paid";
            changed = true;
        }
    }
    return changed;
}

json Orders::buyer_json(const DemoOrder& order) {
    return {{"orderId", order.id}, {"planName", order.plan_name}, {"amount", order.amount}, {"status", order.status}};
}

json Orders::operator_json(const DemoOrder& order) {
    // Built on the buyer's view, so a field added there also appears here and in to_json.
    json out = buyer_json(order);
    out["email"] = order.email;
    out["app"] = order.app;
    out["plan"] = order.plan;
    out["createdMs"] = order.created_ms;
    out["reportedMs"] = order.reported_ms;
    return out;
}

json Orders::to_json() const {
    json list = json::array();
    for (const DemoOrder& o : orders_) list.push_back(operator_json(o));
    return list;
}

// Damaged entries are skipped one by one. A missing or non-string text field drops the entry,
// while a missing number keeps its default of 0. The keys must match those of operator_json.
Orders Orders::from_json(const json& doc) {
    Orders out;
    if (!doc.is_array()) return out;
    for (const json& item : doc) {
        if (!item.is_object()) continue;
        DemoOrder o;
        bool ok = true;
        auto text = [&](const char* key, std::string& field) {
            auto it = item.find(key);
            if (it != item.end() && it->is_string()) field = it->get<std::string>();
            else ok = false;
        };
        auto number = [&](const char* key, std::int64_t& field) {
            auto it = item.find(key);
            if (it != item.end() && it->is_number_integer()) field = it->get<std::int64_t>();
        };
        text("orderId", o.id);
        text("email", o.email);
        text("app", o.app);
        text("plan", o.plan);
        text("planName", o.plan_name);
        text("status", o.status);
        if (auto a = item.find("amount"); a != item.end() && a->is_number()) o.amount = a->get<double>();
        number("createdMs", o.created_ms);
        number("reportedMs", o.reported_ms);
        // For a repeated id the first entry wins.
        if (ok && !o.id.empty() && out.find(o.id) == nullptr) out.orders_.push_back(std::move(o));
    }
    return out;
}

}  // namespace orvel::demo
