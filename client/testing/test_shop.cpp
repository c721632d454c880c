/*
 * Answers requests on the server's threads from state that the test changes from its own, shared
 * under one mutex. Except for pictures, a handler first passes the gate, then on some routes looks
 * for a forced status, and only then locks and answers. Pictures skip the gate and have a hold of
 * their own, based on tickets. Both kinds of waiting share one condition variable, so whatever
 * lets requests go notifies all waiters, and each checks its own condition again.
 */
#include "test_shop.hpp"

#include "files/sha256.hpp"
#include "image/image.hpp"

#include <algorithm>

#include <chrono>

namespace orvel::testing {

std::vector<std::uint8_t> chequer_png(int side, int square) {
    RgbaImage image{side, side, {}};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // With square 8, pixel (0, 0) sums to 0 and is white, (8, 0) to 1 and is black, (8, 8)
            // to 2 and is white again.
            const std::uint8_t v = ((x / square + y / square) % 2) ? 0 : 255;
            image.pixels.insert(image.pixels.end(), {v, v, v, 255});
        }
    return encode_png(image);
}

using nlohmann::json;


namespace {

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Parsing with exceptions off turns a malformed body into a discarded value, which is no object,
// so handlers see an empty object instead of a throw.
json body_of(const httplib::Request& req) {
    auto j = json::parse(req.body, nullptr, false);
    return j.is_object() ? j : json::object();
}

// A missing key and a value that is not a string both give an empty string.
std::string str(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

TestShop::TestShop() {
    auto& s = server_.server();
    s.Get("/api/catalog", [this](const httplib::Request& req, httplib::Response& res) {
        // Both this wait and forced() lock mutex_ themselves, and it is not recursive, so they
        // must come before the handler's own lock.
        wait_gate();
        if (int f = forced("/api/catalog")) return reply(res, f, {{"error", "目录暂不可用"}});
        std::lock_guard lock(mutex_);
        reply_document(req, res, catalog_);
    });
    s.Get("/api/site", [this](const httplib::Request& req, httplib::Response& res) {
        wait_gate();
        std::lock_guard lock(mutex_);
        if (site_.is_null()) return reply(res, 404, {{"error", "not found"}});
        reply_document(req, res, site_);
    });
    s.Get(R"(/img/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        // A unique_lock, because the wait below has to release the mutex while the request is
        // held; other requests and the test go on meanwhile.
        std::unique_lock lock(mutex_);
        ++pictures_in_flight_;
        pictures_in_flight_max_ = std::max(pictures_in_flight_max_, pictures_in_flight_);
        const unsigned long ticket = picture_tickets_++;
        const std::string name = req.matches[1].str();
        pictures_waiting_.emplace(ticket, name);
        // Goes on when nothing is held or the ticket is below the mark, and after 20 s in any
        // case. With the mark at 3, tickets 0 to 2 pass and ticket 3 stays.
        gate_cv_.wait_for(lock, std::chrono::seconds(20),
                          [&] { return !pictures_held_ || ticket < pictures_let_through_below_; });
        pictures_waiting_.erase(ticket);
        --pictures_in_flight_;
        // Looked up after the wait, so a picture set while its request was held is the one served.
        auto it = images_.find(name);
        if (it == images_.end()) {
            res.status = 404;
            return;
        }
        // As a web server answers for a static file: a version tag, and "ask again each time".
        const std::string etag = "\"" + sha256_hex(it->second).substr(0, 16) + "\"";
        res.set_header("ETag", etag);
        res.set_header("Cache-Control", "no-cache");
        if (req.get_header_value("If-None-Match") == etag) {
            res.status = 304;
            return;
        }
        picture_bytes_sent_ += it->second.size();
        res.set_content(it->second, "image/png");
    });
    s.Post("/api/register", [this](const httplib::Request& req, httplib::Response& res) {
        wait_gate();
        const json b = body_of(req);
        std::lock_guard lock(mutex_);
        if (accounts_.count(str(b, "email"))) return reply(res, 400, {{"error", "该邮箱已注册"}});
        accounts_[str(b, "email")] = str(b, "password");
        reply(res, 200, json::object());
    });
    s.Post("/api/login", [this](const httplib::Request& req, httplib::Response& res) {
        wait_gate();
        const json b = body_of(req);
        std::lock_guard lock(mutex_);
        auto it = accounts_.find(str(b, "email"));
        // An unknown address and a wrong password get the same answer.
        if (it == accounts_.end() || it->second != str(b, "password"))
            return reply(res, 401, {{"error", "邮箱或密码错误"}});
        reply(res, 200, {{"token", "tok-" + str(b, "email")}});
    });
    s.Post("/api/change-password", [this](const httplib::Request&, httplib::Response& res) {
        wait_gate();
        if (int f = forced("/api/change-password")) return reply(res, f, {{"error", "登录失效"}});
        reply(res, 200, json::object());
    });
    s.Post("/api/order", [this](const httplib::Request& req, httplib::Response& res) {
        wait_gate();
        if (int f = forced("/api/order")) return reply(res, f, {{"error", "下单失败"}});
        const json b = body_of(req);
        std::lock_guard lock(mutex_);
        // Works on a copy, so the number and plan name added here do not stay in the test's reply.
        // With no reply set it starts from an empty object.
        json out = order_reply_.is_object() ? order_reply_ : json::object();
        out["order"]["orderId"] = "ord-" + std::to_string(next_order_++);
        if (!out["order"].contains("planName")) out["order"]["planName"] = str(b, "plan");
        // Each new order puts the one status shared by all orders back to pending, so a test sets
        // another status after ordering, not before.
        order_status_ = "pending";
        reply(res, 200, out);
    });
    s.Post("/api/order/paid", [this](const httplib::Request&, httplib::Response& res) {
        wait_gate();
        if (int f = forced("/api/order/paid")) return reply(res, f, {{"error", "登录失效"}});
        std::lock_guard lock(mutex_);
        order_status_ = "await_confirm";
        reply(res, 200, {{"order", {{"status", order_status_}}}});
    });
    s.Get(R"(/api/order/([^/]+))", [this](const httplib::Request&, httplib::Response& res) {
        wait_gate();
        // The key is the bare prefix, so one forced status covers every order ID; /api/order/paid
        // has its own key.
        if (int f = forced("/api/order/")) return reply(res, f, {{"error", "nope"}});
        std::lock_guard lock(mutex_);
        reply(res, 200, {{"order", {{"status", order_status_}}}});
    });
    // Started last, when every route is registered.
    server_.start();
}

// Waiting handlers are let go first, or stopping could be held up until their 20 s run out. The
// stop belongs here because server_ is declared first and so destroyed last, after the mutex and
// maps its handlers use.
TestShop::~TestShop() {
    open_gate();
    hold_pictures(false);
    server_.stop();
}

void TestShop::set_catalog(json catalog) {
    std::lock_guard lock(mutex_);
    catalog_ = std::move(catalog);
}

void TestShop::set_site(json site) {
    std::lock_guard lock(mutex_);
    site_ = std::move(site);
}

void TestShop::set_image(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    images_[name] = std::move(bytes);
}

void TestShop::restart_order_numbers() {
    std::lock_guard lock(mutex_);
    next_order_ = 1;
}

void TestShop::set_order_reply(json order_reply) {
    std::lock_guard lock(mutex_);
    order_reply_ = std::move(order_reply);
}

void TestShop::set_order_status(const std::string& status) {
    std::lock_guard lock(mutex_);
    order_status_ = status;
}

// The caller holds mutex_: both the document and the caching rule are guarded by it. The headers
// are set before the branch, so a 304 carries them as well.
void TestShop::reply_document(const httplib::Request& req, httplib::Response& res, const json& document) {
    const std::string body = document.dump();
    // As a web service answers for a document it can tag: a version, and the test's caching rule.
    const std::string etag = "\"" + sha256_hex(body).substr(0, 16) + "\"";
    res.set_header("ETag", etag);
    if (!document_cache_control_.empty()) res.set_header("Cache-Control", document_cache_control_);
    if (req.get_header_value("If-None-Match") == etag) {
        res.status = 304;
        return;
    }
    res.status = 200;
    res.set_content(body, "application/json");
}

void TestShop::set_document_cache_control(std::string value) {
    std::lock_guard lock(mutex_);
    document_cache_control_ = std::move(value);
}

void TestShop::force_status(const std::string& path, int status) {
    std::lock_guard lock(mutex_);
    forced_[path] = status;
}

// Returns 0 both for a path never forced and for one reset to 0, which callers read as "answer
// normally".
int TestShop::forced(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = forced_.find(path);
    return it == forced_.end() ? 0 : it->second;
}

void TestShop::hold_pictures(bool hold) {
    {
        std::lock_guard lock(mutex_);
        pictures_held_ = hold;
    }
    gate_cv_.notify_all();
}

void TestShop::let_held_pictures_through() {
    {
        std::lock_guard lock(mutex_);
        // The mark becomes the next ticket to be given out: after tickets 0 to 4 it is 5, so those
        // five pass and the next request, ticket 5, is held.
        pictures_let_through_below_ = picture_tickets_;
    }
    gate_cv_.notify_all();
}

std::vector<std::string> TestShop::pictures_held() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> held;
    if (!pictures_held_) return held;
    // Starts at the mark, because requests just let through stay in the map until their threads
    // wake and remove themselves. Names come in order of arrival.
    for (auto it = pictures_waiting_.lower_bound(pictures_let_through_below_); it != pictures_waiting_.end(); ++it)
        held.push_back(it->second);
    return held;
}

int TestShop::pictures_in_flight() const {
    std::lock_guard lock(mutex_);
    return pictures_in_flight_;
}

int TestShop::pictures_in_flight_max() const {
    std::lock_guard lock(mutex_);
    return pictures_in_flight_max_;
}

std::size_t TestShop::picture_bytes_sent() const {
    std::lock_guard lock(mutex_);
    return picture_bytes_sent_;
}

void TestShop::close_gate() {
    std::lock_guard lock(mutex_);
    gate_open_ = false;
}

void TestShop::open_gate() {
    {
        std::lock_guard lock(mutex_);
        gate_open_ = true;
    }
    gate_cv_.notify_all();
}

void TestShop::wait_gate() {
    std::unique_lock lock(mutex_);
    // The result is ignored: after 20 s the request is answered anyway, so a gate left closed
    // slows a test but does not hang it.
    gate_cv_.wait_for(lock, std::chrono::seconds(20), [this] { return gate_open_; });
}

}  // namespace orvel::testing
