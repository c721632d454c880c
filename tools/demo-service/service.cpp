/*
 * Implements the demo shop's HTTP interface over in-memory accounts and orders, optionally
 * mirrored to a state file. The constructor loads that file or records why it could not, and mount
 * then ties the routes to the methods. Handlers that touch accounts or orders first call
 * lock_state, which also applies confirmations that have come due, and after a change they call
 * save_locked before replying. Password hashing and QR drawing happen with the mutex released.
 * Products and pictures do not change after construction, so they are read without it.
 */
#include "service.hpp"

#include "admin_page.hpp"
#include "payment_qr.hpp"
#include "picture_answers.hpp"
#include "state_file.hpp"

#include <cstdio>
#include <ctime>
#include <filesystem>

namespace orvel::demo {

namespace {

using nlohmann::json;

constexpr std::size_t kMaxBody = 64 * 1024;
constexpr std::size_t kMaxPasswordBytes = 1024;
constexpr std::size_t kMinPasswordChars = 6;
// Enough workers that a handful of idle or slow connections cannot take them all, and a short
// wait for the next request on an open connection, so idle ones give their worker back soon.
constexpr std::size_t kWorkers = 32;
constexpr time_t kKeepAliveSeconds = 2;

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // Non-ASCII text is sent as UTF-8, not as escapes. The replace handler substitutes invalid
    // UTF-8, where the default handler would throw in the middle of a reply.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

void fail(httplib::Response& res, int status, const std::string& error) { reply(res, status, {{"error", error}}); }

// Reads string members of a JSON object body; the first problem is kept for a 400 reply.
class JsonBody {
public:
    // With exceptions turned off, a syntax error gives a discarded value, which becomes an
    // ordinary error text here.
    explicit JsonBody(const std::string& text) : doc_(json::parse(text, nullptr, false)) {
        if (doc_.is_discarded() || !doc_.is_object()) error_ = "请求内容应为 JSON 对象";
    }
    std::string required(const char* key) { return read(key, true); }
    std::string optional(const char* key) { return read(key, false); }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    // Once an error is set, further reads return empty strings at once. Handlers can therefore
    // read all their fields and check ok() a single time. For {"email": 5} the error names email,
    // and a missing password does not overwrite it.
    std::string read(const char* key, bool required) {
        if (!error_.empty()) return {};
        auto it = doc_.find(key);
        // Absence is an error just for required fields, but a field that is present must be a
        // string in both cases. An empty string is accepted here and left to the caller.
        if (it == doc_.end()) {
            if (required) error_ = std::string("缺少字段 ") + key;
            return {};
        }
        if (!it->is_string()) {
            error_ = std::string("字段 ") + key + " 应为字符串";
            return {};
        }
        return it->get<std::string>();
    }

    json doc_;
    std::string error_;
};

// "http://<Host>" for absolute picture addresses; empty (relative addresses) for a Host header
// that is missing or holds anything but a host name or address and a port.
std::string absolute_base(const httplib::Request& req) {
    std::string host = req.get_header_value("Host");
    if (host.empty() || host.size() > 255) return {};
    for (char c : host) {
        bool fine = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == ':' || c == '[' || c == ']';
        if (!fine) return {};
    }
    return "http://" + host;
}

// Accepts the whole 127.x.x.x range, the IPv6 loopback address, and IPv4 loopback written as a
// mapped IPv6 address, the form an IPv6 socket reports for IPv4 peers.
bool from_loopback(const httplib::Request& req) {
    const std::string& a = req.remote_addr;
    return a.rfind("127.", 0) == 0 || a == "::1" || a.rfind("::ffff:127.", 0) == 0;
}

// The operator's routes answer only a program on this machine that addressed this machine: the
// Host check stops a web page whose name was pointed at 127.0.0.1 from reading them, and the
// Origin check stops any other site's page from posting decisions through the operator's browser.
bool operator_request(const httplib::Request& req, httplib::Response& res) {
    std::string host = req.get_header_value("Host");
    std::string name = host.substr(0, host[0] == '[' ? host.find(']') + 1 : host.rfind(':'));
    bool loopback_name = name == "127.0.0.1" || name == "localhost" || name == "[::1]";
    // A request without Origin passes, as from curl. A present one must match the scheme, host and
    // port exactly, so another port on this machine counts as a different origin.
    bool same_origin = !req.has_header("Origin") || req.get_header_value("Origin") == "http://" + host;
    if (from_loopback(req) && loopback_name && same_origin) return true;
    fail(res, 403, "仅限本机访问");
    return false;
}

// UTC time as YYYYMMDD-HHMMSS, for names of files kept aside.
std::string file_stamp(std::int64_t ms) {
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &parts);
    return buf;
}

std::string money(double amount) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", amount);
    return buf;
}

// Writes the 400 reply itself when it returns false; what is the field's label at the start of the
// message. The upper limit counts bytes, unlike the lower one.
bool password_acceptable(const std::string& password, httplib::Response& res, const char* what) {
    if (password_length(password) < kMinPasswordChars) {
        fail(res, 400, std::string(what) + "至少 6 位");
        return false;
    }
    if (password.size() > kMaxPasswordBytes) {
        fail(res, 400, std::string(what) + "太长");
        return false;
    }
    return true;
}

}  // namespace

// The initialisers read options_ and not the parameter, which has been moved from by then. The
// start time becomes the Last-Modified of all pictures, and decoy_ is hashed once here for login
// to use.
DemoService::DemoService(ServiceOptions options, PictureSet pictures)
    : options_(std::move(options)),
      products_(options_.products.empty() ? sample_products() : options_.products),
      pictures_(std::move(pictures)),
      pictures_drawn_(http_date(std::chrono::system_clock::now())),
      decoy_(hash_password("decoy password")) {
    // Must come before the first now_ms(), which calls the clock and is already needed below to
    // name a damaged file.
    if (!options_.clock) options_.clock = [] { return std::chrono::system_clock::now(); };
    if (options_.state_file.empty()) return;
    const std::string path = options_.state_file;
    StateLoad loaded = read_state_file(path);
    if (loaded.damaged) {
        // Never written over: the file may hold the only copy of every account and order.
        std::string aside = path + ".damaged-" + file_stamp(now_ms());
        std::error_code ec;
        // A failed check counts as taken. The check is needed because a rename can silently
        // replace an existing file on POSIX systems.
        if (std::filesystem::exists(aside, ec) || ec) {
            startup_error_ = loaded.error + ", and " + aside + " is already taken; move the file away and start again";
        } else if (std::filesystem::rename(path, aside, ec); ec) {
            startup_error_ = loaded.error + ", and moving it to " + aside + " failed (" + ec.message() +
                             "); move it away and start again";
        } else {
            load_warning_ = loaded.error + "; moved it to " + aside + " and started with no accounts or orders";
        }
    } else if (!loaded.error.empty()) {
        startup_error_ = loaded.error + "; fix it or move it away and start again";
    }
    if (!startup_error_.empty()) {
        options_.state_file.clear();  // nothing may replace the file it could not read
        return;
    }
    if (!loaded.doc) return;
    // Either section may be absent from the document; the matching store then stays empty.
    if (auto it = loaded.doc->find("accounts"); it != loaded.doc->end()) accounts_ = Accounts::from_json(*it);
    if (auto it = loaded.doc->find("orders"); it != loaded.doc->end()) orders_ = Orders::from_json(*it);
}

// The handlers capture this, so the service must outlive the server's use of them.
void DemoService::mount(httplib::Server& server) {
    using httplib::Request;
    using httplib::Response;
    server.set_payload_max_length(kMaxBody);
    // The server takes ownership of the pool returned here and deletes it.
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    // Called for every 4xx/5xx, ours included: only answers that have no body yet get one.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
        // Keeps the specific messages written by fail(); an unknown path, for example, arrives
        // with status 404 and no body and gets the general text.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        fail(res, res.status, res.status == 404 ? "没有这个接口" : "请求无效");
        return httplib::Server::HandlerResponse::Handled;
    }));
    // An exception that leaves a handler becomes a plain 500, and its text is not passed to the
    // caller. Locks held by the handler have been released by unwinding.
    server.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
        fail(res, 500, "服务器内部错误");
    });

    server.Get("/api/catalog", [this](const Request& req, Response& res) { catalog(req, res); });
    server.Get("/api/site", [](const Request&, Response& res) { reply(res, 200, site_json()); });
    // The captured name is a key into pictures_, not a path on disk.
    server.Get(R"(/img/([A-Za-z0-9._-]+))", [this](const Request& req, Response& res) { picture(req, res); });
    server.Get("/wall.html", [this](const Request& req, Response& res) {
        res.set_content(wall_page(catalog_json(products_, absolute_base(req))), "text/html; charset=utf-8");
    });
    server.Post("/api/register", [this](const Request& req, Response& res) { register_account(req, res); });
    server.Post("/api/login", [this](const Request& req, Response& res) { login(req, res); });
    server.Post("/api/change-password", [this](const Request& req, Response& res) { change_password(req, res); });
    server.Post("/api/order", [this](const Request& req, Response& res) { create_order(req, res); });
    server.Post("/api/order/paid", [this](const Request& req, Response& res) { report_paid(req, res); });
    server.Get(R"(/api/order/([^/]+))", [this](const Request& req, Response& res) { order_status(req, res); });
    server.Get("/admin", [](const Request& req, Response& res) { admin_page(req, res); });
    server.Get("/admin/orders", [this](const Request& req, Response& res) { admin_list(req, res); });
    // Decisions carry no body. Taking the content reader lets `curl -X POST <url>`, which sends no
    // Content-Length, through (the plain handler would wait for a body until the read timeout);
    // a body that is announced is read and ignored so the connection stays usable.
    for (auto [action, status] : {std::pair{"confirm", "paid"}, {"reject", "rejected"}}) {
        server.Post(std::string(R"(/admin/orders/([^/]+)/)") + action,
                    [this, status = std::string(status)](const Request& req, Response& res,
                                                         const httplib::ContentReader& body) {
                        bool announced = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
                        if (announced && !body([](const char*, std::size_t) { return true; })) {
                            return fail(res, 400, "请求无效");
                        }
                        admin_decide(req, res, status);
                    });
    }
}

void DemoService::catalog(const httplib::Request& req, httplib::Response& res) const {
    reply(res, 200, {{"products", catalog_json(products_, absolute_base(req))}});
}

void DemoService::picture(const httplib::Request& req, httplib::Response& res) const {
    auto it = pictures_.find(req.matches[1].str());
    // A name outside the map ends here with 404, before any caching headers are set.
    if (it == pictures_.end()) return fail(res, 404, "没有这张图片");
    answer_picture(req, res, it->second, pictures_drawn_);
}

void DemoService::register_account(const httplib::Request& req, httplib::Response& res) {
    JsonBody body(req.body);
    std::string email = normalize_email(body.required("email"));
    std::string password = body.required("password");
    // The value is not used. The call makes a non-string app fail with 400, while a missing one is
    // accepted.
    body.optional("app");
    if (!body.ok()) return fail(res, 400, body.error());
    if (!plausible_email(email)) return fail(res, 400, "邮箱格式不正确");
    if (!password_acceptable(password, res, "密码")) return;
    {
        auto lock = lock_state();
        // An early check that spares the hashing for an address already taken. The block ends the
        // lock: std::mutex is not recursive, so calling lock_state again while holding it would
        // deadlock.
        if (accounts_.exists(email)) return fail(res, 400, "该邮箱已注册");
    }
    PasswordHash hash = hash_password(password);
    auto lock = lock_state();
    // The address may have been registered while the mutex was free for hashing, so the result of
    // add decides. Of two simultaneous registrations, one gets this 400.
    if (!accounts_.add(email, std::move(hash))) return fail(res, 400, "该邮箱已注册");
    save_locked();
    reply(res, 200, json::object());
}

void DemoService::login(const httplib::Request& req, httplib::Response& res) {
    JsonBody body(req.body);
    std::string email = normalize_email(body.required("email"));
    std::string password = body.required("password");
    body.optional("app");
    body.optional("appVersion");
    body.optional("platform");
    if (!body.ok()) return fail(res, 400, body.error());
    std::optional<PasswordHash> stored;
    {
        auto lock = lock_state();
        stored = accounts_.hash_of(email);
    }
    // The verification comes first in the expression, so an unknown address also costs one,
    // against the decoy. Testing has_value first would skip that work and let the reply time show
    // which addresses exist. The second operand still refuses a password that happens to match the
    // decoy.
    bool right = verify_password(stored ? *stored : decoy_, password) && stored.has_value();
    // One message covers an unknown address and a wrong password, so the text does not tell them
    // apart.
    if (!right) return fail(res, 401, "邮箱或密码错误");
    auto lock = lock_state();
    std::string token = accounts_.open_session(email, now_ms());
    save_locked();
    reply(res, 200, {{"token", token}});
}

void DemoService::change_password(const httplib::Request& req, httplib::Response& res) {
    std::string email;
    std::optional<PasswordHash> stored;
    {
        auto lock = lock_state();
        // Signing in is checked before the body is parsed, so a request without a valid token gets
        // 401 whatever it contains. The address and hash are copied out because the lock ends with
        // this block.
        auto who = signed_in_locked(req, res);
        if (!who) return;
        email = *who;
        stored = accounts_.hash_of(email);
    }
    JsonBody body(req.body);
    std::string old_password = body.required("oldPassword");
    std::string new_password = body.required("newPassword");
    if (!body.ok()) return fail(res, 400, body.error());
    if (!stored || !verify_password(*stored, old_password)) return fail(res, 400, "原密码不正确");
    if (!password_acceptable(new_password, res, "新密码")) return;
    PasswordHash hash = hash_password(new_password);
    auto lock = lock_state();
    accounts_.set_hash(email, std::move(hash));
    // Seven is the length of the prefix "Bearer ", and signed_in_locked has already established
    // that the header is longer. The session that made the change stays open while the account's
    // others end.
    accounts_.end_sessions_except(email, req.get_header_value("Authorization").substr(7));
    save_locked();
    reply(res, 200, json::object());
}

void DemoService::create_order(const httplib::Request& req, httplib::Response& res) {
    // Holds a copy of the new order. create returns a reference into a vector, and once the lock
    // is released another request may add an order and move the elements.
    DemoOrder order;
    {
        auto lock = lock_state();
        auto email = signed_in_locked(req, res);
        if (!email) return;
        JsonBody body(req.body);
        std::string app = body.required("app");
        std::string plan_id = body.required("plan");
        if (!body.ok()) return fail(res, 400, body.error());
        const DemoProduct* product = find_product(products_, app);
        if (!product) return fail(res, 400, "没有这个产品");
        const DemoPlan* plan = find_plan(*product, plan_id);
        if (!plan) return fail(res, 400, "没有这个套餐");
        // A plan without a price cannot be ordered here, and the check also guards the dereference
        // below.
        if (!plan->price) return fail(res, 400, "该套餐需联系客服开通");
        // The plan's name and amount come from the catalogue, not from the request, so the buyer
        // cannot choose the price.
        order = orders_.create(*email, app, plan_id, plan->name, *plan->price, now_ms());
        save_locked();
    }
    // The code a buyer would scan: the operator's (fictitious) payment page for this order.
    std::string pay_text = "https://pay.example.com/orvel-demo?order=" + order.id + "&amount=" + money(order.amount);
    json qr = {{"note", "演示收款码，扫码不会扣款；付款后点「我已支付」。"}};
    // If the code cannot be made, the qr member is left out and the order is still returned with
    // its note.
    if (std::string url = qr_data_url(pay_text); !url.empty()) qr["qr"] = url;
    reply(res, 200, {{"order", Orders::buyer_json(order)}, {"qr", qr}});
}

void DemoService::report_paid(const httplib::Request& req, httplib::Response& res) {
    // The lock is held to the end because order points into the stored list, which another request
    // could otherwise change.
    auto lock = lock_state();
    auto email = signed_in_locked(req, res);
    if (!email) return;
    JsonBody body(req.body);
    std::string id = body.required("orderId");
    if (!body.ok()) return fail(res, 400, body.error());
    DemoOrder* order = orders_.find(id);
    // Another buyer's order gets the same answer as an unknown id, so the reply does not reveal
    // that it exists.
    if (!order || order->email != *email) return fail(res, 404, "订单不存在");
    // Reporting twice is harmless: an order past pending keeps its state, and the reply shows that
    // state.
    Orders::report_paid(*order, now_ms());
    save_locked();
    reply(res, 200, {{"order", Orders::buyer_json(*order)}});
}

void DemoService::order_status(const httplib::Request& req, httplib::Response& res) {
    // Taking the lock may first confirm this very order, so a client that polls sees "paid"
    // without any background timer.
    auto lock = lock_state();
    auto email = signed_in_locked(req, res);
    if (!email) return;
    DemoOrder* order = orders_.find(req.matches[1].str());
    if (!order || order->email != *email) return fail(res, 404, "订单不存在");
    reply(res, 200, {{"order", Orders::buyer_json(*order)}});
}

void DemoService::admin_page(const httplib::Request& req, httplib::Response& res) {
    if (!operator_request(req, res)) return;
    res.status = 200;
    // The page builds every row from text nodes; the policy backs that up by allowing no other
    // source of script or content, and no framing (the buttons must not be clickable in disguise).
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
                   "frame-ancestors 'none'");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::string(admin_page_html()), "text/html; charset=utf-8");
}

void DemoService::admin_list(const httplib::Request& req, httplib::Response& res) {
    if (!operator_request(req, res)) return;
    auto lock = lock_state();
    json list = json::array();
    // Orders are stored oldest first, so walking backwards lists the newest at the top.
    for (auto it = orders_.all().rbegin(); it != orders_.all().rend(); ++it) {
        json item = Orders::operator_json(*it);
        const DemoProduct* product = find_product(products_, it->app);
        // A state file can hold orders for products that the present catalogue lacks, for instance
        // after a switch to the format wall. The stored app id is shown for those.
        item["productName"] = product ? product->name : it->app;
        list.push_back(std::move(item));
    }
    reply(res, 200, {{"orders", list}});
}

void DemoService::admin_decide(const httplib::Request& req, httplib::Response& res, const std::string& status) {
    if (!operator_request(req, res)) return;
    auto lock = lock_state();
    DemoOrder* order = orders_.find(req.matches[1].str());
    if (!order) return fail(res, 404, "订单不存在");
    // A second decision gets 409 and leaves the first in place, so a double click or two open
    // pages cannot turn a paid order into a rejected one.
    if (!Orders::decide(*order, status)) return fail(res, 409, "订单已处理,不能再确认或驳回");
    save_locked();
    reply(res, 200, {{"order", Orders::operator_json(*order)}});
}

std::int64_t DemoService::now_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(options_.clock().time_since_epoch()).count();
}

// Callers must keep the returned lock in a variable, since a discarded one unlocks at once.
// Confirmations are applied here and not by a timer: with a delay of 5 s, an order reported at
// 10000 ms becomes paid in the first call at or after 15000 ms.
std::unique_lock<std::mutex> DemoService::lock_state() {
    std::unique_lock lock(mutex_);
    if (options_.auto_confirm_seconds > 0 &&
        orders_.confirm_due(now_ms(), std::int64_t{options_.auto_confirm_seconds} * 1000)) {
        save_locked();
    }
    return lock;
}

// Call it with the mutex held, as it reads both stores. The whole document is rewritten on every
// call. A failed write is logged and the request still succeeds, so the change then exists in
// memory until a later save works.
void DemoService::save_locked() {
    if (options_.state_file.empty()) return;
    accounts_.drop_expired(now_ms());
    json doc = {{"accounts", accounts_.to_json()}, {"orders", orders_.to_json()}};
    if (!write_state_file(options_.state_file, doc)) {
        std::fprintf(stderr, "orvel-demo-service: cannot write %s\n", options_.state_file.c_str());
    }
}

// Needs the mutex held. When it returns nothing, the 401 has already been written and the caller
// must return without replying again.
std::optional<std::string> DemoService::signed_in_locked(const httplib::Request& req, httplib::Response& res) const {
    static constexpr std::string_view kBearer = "Bearer ";
    std::string header = req.get_header_value("Authorization");
    // The prefix must match exactly, including case and the single space. Using <= also refuses a
    // header that is just the prefix with no token after it.
    if (header.size() <= kBearer.size() || header.compare(0, kBearer.size(), kBearer) != 0) {
        fail(res, 401, "请先登录");
        return std::nullopt;
    }
    auto email = accounts_.email_for(header.substr(kBearer.size()), now_ms());
    if (!email) fail(res, 401, "登录已过期,请重新登录");
    return email;
}

}  // namespace orvel::demo
