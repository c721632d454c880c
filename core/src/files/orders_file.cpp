#include "files/orders_file.hpp"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "files/atomic_replace.hpp"
#include "files/local_files.hpp"

namespace orvel {

namespace {

using nlohmann::json;

json record_json(const OrderRecord& r) {
    json o = json::object();
    o["orderId"] = r.order_id;
    o["app"] = r.app;
    o["product"] = r.product;
    o["plan"] = r.plan;
    if (r.amount) o["amount"] = *r.amount;
    o["created"] = r.created;
    o["status"] = r.status;
    if (r.dismissed) o["dismissed"] = true;
    if (r.qr) o["qr"] = *r.qr;
    if (!r.note.empty()) o["note"] = r.note;
    return o;
}

bool read_string(const json& o, const char* key, std::string& out, bool required) {
    const auto it = o.find(key);
    if (it == o.end()) return !required;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

std::optional<OrderRecord> record_from(const json& o) {
    if (!o.is_object()) return std::nullopt;
    OrderRecord r;
    if (!read_string(o, "orderId", r.order_id, true) || !read_string(o, "status", r.status, true)) return std::nullopt;
    if (!read_string(o, "app", r.app, false) || !read_string(o, "product", r.product, false) ||
        !read_string(o, "plan", r.plan, false) || !read_string(o, "note", r.note, false))
        return std::nullopt;
    if (const auto it = o.find("amount"); it != o.end()) {
        if (!it->is_number()) return std::nullopt;
        r.amount = it->get<double>();
    }
    if (const auto it = o.find("created"); it != o.end()) {
        if (!it->is_number_unsigned()) return std::nullopt;
        r.created = it->get<std::uint64_t>();
    }
    if (const auto it = o.find("dismissed"); it != o.end()) {
        if (!it->is_boolean()) return std::nullopt;
        r.dismissed = it->get<bool>();
    }
    if (const auto it = o.find("qr"); it != o.end()) {
        if (!it->is_string()) return std::nullopt;
        r.qr = it->get<std::string>();
    }
    return r;
}

const std::vector<OrderRecord> NO_ORDERS;

}  // namespace

const std::vector<OrderRecord>& OrdersBook::of(const std::string& email) const {
    const auto it = accounts.find(email);
    return it == accounts.end() ? NO_ORDERS : it->second;
}

OrderRecord* OrdersBook::find(const std::string& email, const std::string& order_id) {
    const auto it = accounts.find(email);
    if (it == accounts.end()) return nullptr;
    for (OrderRecord& r : it->second)
        if (r.order_id == order_id) return &r;
    return nullptr;
}

bool OrdersBook::change(const std::string& email, const std::string& order_id,
                        const std::function<void(OrderRecord&)>& edit) {
    const OrderRecord* found = find(email, order_id);
    if (!found) return false;
    OrderRecord edited = *found;
    edit(edited);
    if (edited == *found) return false;
    put(email, std::move(edited));
    return true;
}

void OrdersBook::put(const std::string& email, OrderRecord record) {
    // A finished order cannot be paid any more: its code has no reason to stay on disk.
    if (!record.unfinished()) {
        record.qr.reset();
        record.note.clear();
    }
    std::vector<OrderRecord>& orders = accounts[email];
    // Orders without an identifier cannot be told apart; each counts as a new one.
    const auto same = record.order_id.empty()
                          ? orders.end()
                          : std::find_if(orders.begin(), orders.end(),
                                         [&](const OrderRecord& r) { return r.order_id == record.order_id; });
    if (same != orders.end()) {
        *same = std::move(record);
        return;
    }
    orders.insert(orders.begin(), std::move(record));
    if (orders.size() > ORDERS_KEPT) orders.resize(ORDERS_KEPT);
}

const OrderRecord* OrdersBook::resumable(const std::string& email, std::uint64_t not_before) const {
    for (const OrderRecord& r : of(email))
        if (r.unfinished() && r.created >= not_before) return &r;
    return nullptr;
}

std::string orders_text(const OrdersBook& book) {
    json accounts = json::object();
    for (const auto& [email, orders] : book.accounts) {
        if (orders.empty()) continue;
        json list = json::array();
        for (const OrderRecord& r : orders) list.push_back(record_json(r));
        accounts[email] = std::move(list);
    }
    json doc = json::object();
    doc["accounts"] = std::move(accounts);
    return local_json_text(doc);
}

std::optional<OrdersBook> parse_orders(std::string_view text) {
    try {
        const auto doc = parse_local_json(text);
        if (!doc || !doc->is_object()) return std::nullopt;
        const auto accounts = doc->find("accounts");
        if (accounts == doc->end() || !accounts->is_object()) return std::nullopt;
        OrdersBook book;
        for (const auto& [email, orders] : accounts->items()) {
            if (!orders.is_array()) return std::nullopt;
            std::vector<OrderRecord>& list = book.accounts[email];
            for (const json& o : orders) {
                auto r = record_from(o);
                if (!r) return std::nullopt;
                list.push_back(std::move(*r));
            }
            if (list.size() > ORDERS_KEPT) list.resize(ORDERS_KEPT);
        }
        return book;
    } catch (...) {
        return std::nullopt;
    }
}

OrdersBook load_orders(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return {};
    if (const auto text = read_local_file(file)) {
        if (auto book = parse_orders(*text)) return std::move(*book);
    }
    // Kept for whoever wants to look at it, out of the way of the next save.
    std::filesystem::path bad = file;
    bad += ORDERS_BAD_SUFFIX;
    atomic_replace(file, bad);
    return {};
}

bool save_orders(const std::filesystem::path& file, const OrdersBook& book) {
    return save_private_file(file, orders_text(book));
}

}  // namespace orvel
