/*
 * Runs the service tasks against an in-process HTTP server and checks two sides of each exchange:
 * the message that comes back and the request that went out. A test builds a FakeService from
 * Route values, passes its client to a task, and flattens the returned Msg into one line with
 * describe, so tables can hold expected outcomes as plain strings. The fake shares its records
 * between the server's handler threads and the test thread under a mutex. Sign-in and sign-out
 * also work on an account file in a temporary directory, and the last test points the tasks at a
 * closed port.
 */
#include "net/tasks.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "files/local_files.hpp"
#include "loopback_server.hpp"
#include "temp_dir.hpp"

namespace orvel {
namespace {

using testing::LoopbackServer;
using testing::SeenRequest;
using testing::TempDir;

// Inherits from a set of lambdas and brings each call operator into one overload set, so
// std::visit can choose the lambda by the type of the active alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets Overloaded{...} deduce its base types from the lambdas passed in; C++17 does not deduce
// them for an aggregate without this guide.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// One line per message, so a whole table of outcomes compares with EXPECT_EQ.
std::string describe(const Msg& msg) {
    // There is no catch-all lambda, so a new alternative in Msg::kind stops this from compiling
    // until it gets a text of its own. Each lambda must return std::string, because std::visit
    // needs one common return type; that is why the fixed texts are wrapped.
    return std::visit(
        Overloaded{
            [](const Msg::Status& s) { return std::string(s.is_error ? "error: " : "info: ") + s.text; },
            [](const Msg::Catalog& c) {
                // Joins the app names with commas in the order received: a1 then a2 gives
                // "[a1,a2]", no products give "[]". The site is dumped compactly, and a missing
                // one shows as "null".
                std::string apps;
                for (const auto& p : c.products) apps += (apps.empty() ? "" : ",") + p.app;
                return "catalog: [" + apps + "] site=" + c.site.dump();
            },
            [](const Msg::Registered&) { return std::string("registered"); },
            [](const Msg::LoggedIn& l) { return "logged in: " + l.account.email + " token=" + l.account.token; },
            [](const Msg::OrderCreated& o) {
                // An absent amount or qr prints "none", while a qr that is present but empty
                // prints nothing after "qr=", so the tables can tell the two apart. std::to_string
                // writes six decimals, hence 199.000000 for an amount of 199.
                return "order: id=" + o.order.order_id + " plan=" + o.order.plan_name +
                       " amount=" + (o.order.amount ? std::to_string(*o.order.amount) : "none") +
                       " note=" + o.order.note + " qr=" + o.order.qr.value_or("none") +
                       " status=" + o.order.status;
            },
            [](const Msg::OrderStatus& s) { return "status: " + s.status; },
            [](const Msg::LoggedOut&) { return std::string("logged out"); },
            [](const Msg::LoginExpired&) { return std::string("login expired"); },
        },
        msg.kind);
}

// Has the same "error: " prefix that describe puts before an error status, so the two strings
// compare directly.
std::string connect_error() { return "error: " + std::string(CONNECT_ERROR); }

// One canned reply. The body is not checked for being JSON, which lets a case send HTML or nothing
// under a JSON content type.
struct Route {
    std::string method;   // "GET" or "POST"
    std::string pattern;  // httplib route pattern
    int status = 200;
    std::string body;     // sent as application/json, whatever it holds
};

// A loopback stand-in for the service that answers each route with a fixed reply. Its handlers keep
// the raw request target and the body: the server's own record is taken before routing, when the
// path is already decoded and the body not yet read.
class FakeService {
public:
    // Registers all handlers and then starts the server, so the service is ready to be asked when
    // the constructor returns. The handlers hold this, so the object must stay at its address
    // while the server runs; the mutex member already rules out copying and moving.
    explicit FakeService(const std::vector<Route>& routes) {
        for (const auto& route : routes) {
            // The route is captured by value because the callers pass temporary lists that are
            // gone once the constructor returns, while the handler runs later.
            auto handler = [this, route](const httplib::Request& req, httplib::Response& res) {
                {
                    // Handlers run on the server's threads while the test thread reads the lists.
                    // Recording comes before the reply is filled in, so a test that has its answer
                    // also finds the request here. The inner block gives the lock back before the
                    // reply is built.
                    std::lock_guard lock(mutex_);
                    targets_.push_back(req.target);
                    bodies_.push_back(req.body);
                }
                res.status = route.status;
                res.set_content(route.body, "application/json");
            };
            // Any method other than "GET" is registered as POST.
            if (route.method == "GET") server_.server().Get(route.pattern, handler);
            else server_.server().Post(route.pattern, handler);
        }
        server_.start();
    }

    std::string url() const { return server_.url(); }
    // Gives a new client on each call; the tasks take theirs by value.
    ApiClient client() const { return ApiClient(url()); }
    std::vector<SeenRequest> requests() const { return server_.requests(); }
    std::size_t count(const std::string& path) const { return server_.count(path); }
    // Hands out a copy made under the lock, so the caller can compare it while handlers may still
    // append.
    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    std::vector<std::string> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    LoopbackServer server_;
    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    // Filled together with bodies_ under one lock, so equal indexes belong to the same request. A
    // request that matches no route adds nothing here, though the server's own record still has
    // it.
    std::vector<std::string> targets_;
    std::vector<std::string> bodies_;
};

// The address of a port on which nothing listens any more.
std::string unreachable_url() {
    // Starting the server first gets a port that was really free, and stopping it leaves that port
    // closed. The URL is read while the server is still running.
    LoopbackServer server;
    server.start();
    std::string url = server.url();
    server.stop();
    return url;
}

// Milliseconds since the epoch by the system clock, the unit and clock against which the sign-in
// test compares an account's ts.
std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// ---------------------------------------------------------------------------------------------

TEST(TasksCatalog, OutcomeAndSiteRequestPerTable) {
    // site_requests is 0 where the catalogue fails and 1 where it succeeds, whatever the site then
    // answers.
    struct Case {
        std::string name;
        Route catalog;
        Route site;
        std::string expected;
        std::size_t site_requests;
    };
    // The failing catalogue cases use a site that would answer properly, so a wrongly made second
    // request would succeed and show up in the count.
    const Route site_ok{"GET", "/api/site", 200, R"({"brand":"B"})"};
    // Only status 200 counts as success: a 201 with a valid product list still ends in the general
    // error text. A failed site request does not spoil the catalogue; it only leaves the site
    // null. The site document may be any JSON value, as the array in the last case shows.
    const std::vector<Case> cases = {
        {"500 with error text", {"GET", "/api/catalog", 500, R"({"error":"维护中"})"}, site_ok, "error: 维护中", 0},
        {"401 is an ordinary failure", {"GET", "/api/catalog", 401, R"({"error":"需要登录"})"}, site_ok,
         "error: 需要登录", 0},
        {"204 is a failure", {"GET", "/api/catalog", 204, ""}, site_ok, "error: 请求失败", 0},
        {"201 is a failure", {"GET", "/api/catalog", 201, R"({"products":[{"app":"a1"}]})"}, site_ok,
         "error: 请求失败", 0},
        {"200 without products still asks for the site", {"GET", "/api/catalog", 200, "{}"}, site_ok,
         R"(catalog: [] site={"brand":"B"})", 1},
        {"products in order, site 404", {"GET", "/api/catalog", 200, R"({"products":[{"app":"a1"},{"app":"a2"}]})"},
         {"GET", "/api/site", 404, R"({"error":"x"})"}, "catalog: [a1,a2] site=null", 1},
        {"site 201 is not a site", {"GET", "/api/catalog", 200, R"({"products":[{"app":"a1"}]})"},
         {"GET", "/api/site", 201, R"({"brand":"B"})"}, "catalog: [a1] site=null", 1},
        {"site 200 that is not JSON", {"GET", "/api/catalog", 200, R"({"products":[]})"},
         {"GET", "/api/site", 200, "<html>"}, "catalog: [] site=null", 1},
        {"site document taken whole", {"GET", "/api/catalog", 200, "{}"}, {"GET", "/api/site", 200, "[1,\"two\"]"},
         R"(catalog: [] site=[1,"two"])", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each case starts the request counts at zero.
        FakeService service({c.catalog, c.site});
        EXPECT_EQ(describe(load_catalog_task(service.client())), c.expected);
        EXPECT_EQ(service.count("/api/site"), c.site_requests);

        const auto seen = service.requests();
        // One catalogue request plus the expected site requests: 1 for the 500 case, 2 for an
        // answered catalogue. It is an ASSERT because seen[0] is read next.
        ASSERT_EQ(seen.size(), 1 + c.site_requests);
        EXPECT_EQ(seen[0].path, "/api/catalog");
        for (const auto& request : seen) {
            EXPECT_EQ(request.method, "GET");
            // Neither request is tied to an account, so no token may go with it.
            EXPECT_FALSE(request.has_header("Authorization")) << request.path;
        }
        for (const auto& body : service.bodies()) EXPECT_TRUE(body.empty());
    }
}

// Every request-making task against an answer of 200 "{}": what reaches the wire, byte for byte.
TEST(TasksWire, RequestsCarryExactlyTheirFields) {
    // Outlives the table, whose sign-in lambda refers to it; a 200 "{}" counts as a successful
    // sign-in, so that case does write a file here.
    TempDir dir;
    struct Case {
        std::string name;
        // Takes the client as an argument because the service it talks to is only created inside
        // the loop.
        std::function<Msg(ApiClient)> run;
        std::string method;
        std::string target;  // raw, as sent
        // Without a value the header must be absent altogether, not merely empty.
        std::optional<std::string> authorization;
        std::string body;
    };
    // The expected bodies list their keys alphabetically, because nlohmann::json keeps object
    // members sorted. Spaces around a password survive, a quote is escaped, and non-ASCII text
    // stays as UTF-8. In the last case the space, slash and question mark become %20, %2F and %3F,
    // and é becomes its two UTF-8 bytes, %C3%A9.
    const std::vector<Case> cases = {
        {"register",
         [](ApiClient c) { return register_task(std::move(c), "a@b.c", " pw "); },
         "POST", "/api/register", std::nullopt, R"({"app":"","email":"a@b.c","password":" pw "})"},
        {"sign in",
         [&](ApiClient c) { return sign_in_task(std::move(c), "用户@例子.cn", "p\"w", dir / "account.json"); },
         "POST", "/api/login", std::nullopt,
         R"({"app":"","appVersion":"orvel1.0","email":"用户@例子.cn","password":"p\"w","platform":"win32"})"},
        {"change password",
         [](ApiClient c) { return change_password_task(std::move(c), "tok", "old", "new"); },
         "POST", "/api/change-password", "Bearer tok", R"({"newPassword":"new","oldPassword":"old"})"},
        {"create order",
         [](ApiClient c) { return create_order_task(std::move(c), "tok", "prod", "p1"); },
         "POST", "/api/order", "Bearer tok", R"({"app":"prod","plan":"p1"})"},
        {"report payment",
         [](ApiClient c) { return report_paid_task(std::move(c), "tok", "o-1"); },
         "POST", "/api/order/paid", "Bearer tok", R"({"orderId":"o-1"})"},
        {"order status",
         [](ApiClient c) { return order_status_task(std::move(c), "tok", "o-1"); },
         "GET", "/api/order/o-1", "Bearer tok", ""},
        {"order status, unreserved characters stay",
         [](ApiClient c) { return order_status_task(std::move(c), "tok", "AZaz09-._~"); },
         "GET", "/api/order/AZaz09-._~", "Bearer tok", ""},
        {"order status, one encoded segment",
         [](ApiClient c) { return order_status_task(std::move(c), "tok", "a b/c?é"); },
         "GET", "/api/order/a%20b%2Fc%3F%C3%A9", "Bearer tok", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All routes exist in each case, so a task that asks the wrong one still gets a 200 and is
        // caught by the comparison of targets. The status pattern is (.+) because the decoded
        // identifier may contain a slash, as "a b/c?é" does.
        FakeService service({{"POST", "/api/register", 200, "{}"},
                             {"POST", "/api/login", 200, "{}"},
                             {"POST", "/api/change-password", 200, "{}"},
                             {"POST", "/api/order", 200, "{}"},
                             {"POST", "/api/order/paid", 200, "{}"},
                             {"GET", "/api/order/(.+)", 200, "{}"}});
        c.run(service.client());

        const auto seen = service.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, c.method);
        // Comparing the whole list also checks that exactly one routed request arrived.
        EXPECT_EQ(service.targets(), std::vector<std::string>{c.target});
        // A GET still leaves an entry, so its expected list holds one empty string.
        EXPECT_EQ(service.bodies(), std::vector<std::string>{c.body});
        if (c.authorization) EXPECT_EQ(seen[0].header("Authorization"), *c.authorization);
        else EXPECT_FALSE(seen[0].has_header("Authorization"));
        // A request without a body must not announce a content type either.
        if (c.body.empty()) EXPECT_FALSE(seen[0].has_header("Content-Type"));
        else EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    }
}

TEST(TasksWire, OrderIdWithReservedCharactersReachesTheStatusRoute) {
    // The decoded path shows the identifier arrived whole, as the last segment.
    FakeService service({{"GET", R"(/api/order/([^/]+))", 200, R"({"order":{"status":"paid"}})"}});
    // Unencoded, the ? would start a query and the # a fragment, and the route would see just "a".
    // Encoded as %3F, %23 and %25 they stay inside the one segment that [^/]+ accepts.
    EXPECT_EQ(describe(order_status_task(service.client(), "tok", "a?b#c%d")), "status: paid");
    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(service.targets(), std::vector<std::string>{"/api/order/a%3Fb%23c%25d"});
}

// Status handling of the operations that make one request, sign-in aside (it has its own table).
TEST(TasksOutcome, StatusesPerTable) {
    using Run = std::function<Msg(ApiClient)>;
    // The operations are named once and the table refers to them, so these objects must live as
    // long as the table does.
    const Run reg = [](ApiClient c) { return register_task(std::move(c), "a@b.c", "pw"); };
    const Run change = [](ApiClient c) { return change_password_task(std::move(c), "tok", "old", "new"); };
    const Run order = [](ApiClient c) { return create_order_task(std::move(c), "tok", "prod", "p1"); };
    const Run paid = [](ApiClient c) { return report_paid_task(std::move(c), "tok", "o-1"); };
    const Run poll = [](ApiClient c) { return order_status_task(std::move(c), "tok", "o-1"); };

    struct Case {
        std::string name;
        // A reference to one of the named operations above; a lambda written straight into the
        // table would be a temporary and leave this dangling.
        const Run& run;
        int status;
        std::string body;
        std::string expected;
    };
    // A 401 means an expired login only for the operations that send a token: registering shows
    // the server's text instead. Reporting a payment falls back to await_confirm when the reply
    // has no string at order.status, but keeps an empty string. Polling never reports a failure;
    // it answers with an empty status, so even a 401 is silent.
    const std::vector<Case> cases = {
        {"register 200", reg, 200, "{}", "registered"},
        {"register 200 not JSON", reg, 200, "ok", "registered"},
        {"register 201", reg, 201, R"({"error":"已创建"})", "error: 已创建"},
        {"register 201 without text", reg, 201, "{}", "error: 请求失败"},
        {"register 401", reg, 401, R"({"error":"不许"})", "error: 不许"},
        {"register 500 HTML", reg, 500, "<html>", "error: 请求失败"},
        {"register error not a string", reg, 400, R"({"error":7})", "error: 请求失败"},

        {"change password 200", change, 200, "{}", "info: 密码已修改"},
        {"change password 401", change, 401, R"({"error":"过期"})", "login expired"},
        {"change password 400", change, 400, R"({"error":"旧密码不对"})", "error: 旧密码不对"},
        {"change password 204", change, 204, "", "error: 请求失败"},
        {"change password 403", change, 403, R"({"error":"禁止"})", "error: 禁止"},

        {"create order 401", order, 401, "{}", "login expired"},
        {"create order 500", order, 500, R"({"error":"库存不足"})", "error: 库存不足"},
        {"create order 201", order, 201, R"({"order":{"orderId":"o"}})", "error: 请求失败"},

        {"paid 200 with status", paid, 200, R"({"order":{"status":"paid"}})", "status: paid"},
        {"paid 200 empty object", paid, 200, "{}", "status: await_confirm"},
        {"paid 200 not JSON", paid, 200, "", "status: await_confirm"},
        {"paid 200 status not a string", paid, 200, R"({"order":{"status":3}})", "status: await_confirm"},
        {"paid 200 order not an object", paid, 200, R"({"order":"paid","status":"paid"})", "status: await_confirm"},
        {"paid 200 empty status kept", paid, 200, R"({"order":{"status":""}})", "status: "},
        {"paid 401", paid, 401, "{}", "login expired"},
        {"paid 500", paid, 500, R"({"error":"稍后再试"})", "error: 稍后再试"},
        {"paid 201", paid, 201, R"({"order":{"status":"paid"}})", "error: 请求失败"},

        {"poll 200 with status", poll, 200, R"({"order":{"status":"rejected"}})", "status: rejected"},
        {"poll 200 without status", poll, 200, "{}", "status: "},
        {"poll 200 status not a string", poll, 200, R"({"order":{"status":true}})", "status: "},
        {"poll 401", poll, 401, R"({"error":"过期"})", "status: "},
        {"poll 500", poll, 500, R"({"error":"坏了"})", "status: "},
        {"poll 201", poll, 201, R"({"order":{"status":"paid"}})", "status: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each route gives the case's reply, so the table need not say which one an operation
        // uses.
        FakeService service({{"POST", "/api/register", c.status, c.body},
                             {"POST", "/api/change-password", c.status, c.body},
                             {"POST", "/api/order", c.status, c.body},
                             {"POST", "/api/order/paid", c.status, c.body},
                             {"GET", "/api/order/(.+)", c.status, c.body}});
        EXPECT_EQ(describe(c.run(service.client())), c.expected);
        // One request even after a 500 or a 401: a failure is not retried.
        EXPECT_EQ(service.requests().size(), 1u);
    }
}

// Covers how a 200 reply is read member by member, where a missing or mistyped member gets a
// default instead of failing the order.
TEST(TasksCreateOrder, ReplyMembersAndTheirDefaults) {
    struct Case {
        std::string name;
        std::string body;
        std::string expected;
    };
    // A planName that is missing or not a string falls back to the plan id passed in, here p1,
    // while an empty string is kept. Only a JSON number becomes an amount, so "199" and true both
    // give none. The status stays empty even where the reply says paid. Even a body that is not
    // JSON gives an order, made up entirely of defaults.
    const std::vector<Case> cases = {
        {"everything given",
         R"({"order":{"orderId":"o1","planName":"年付","amount":199,"status":"paid"},"qr":{"qr":"data:,QQ==","note":"备注"}})",
         "order: id=o1 plan=年付 amount=199.000000 note=备注 qr=data:,QQ== status="},
        {"fractional amount", R"({"order":{"orderId":"o1","amount":19.9}})",
         "order: id=o1 plan=p1 amount=19.900000 note= qr=none status="},
        {"amount as a string", R"({"order":{"amount":"199"}})", "order: id= plan=p1 amount=none note= qr=none status="},
        {"no planName", R"({"order":{"orderId":"o2"}})", "order: id=o2 plan=p1 amount=none note= qr=none status="},
        {"no qr", R"({"order":{"orderId":"o3","planName":"月付"}})",
         "order: id=o3 plan=月付 amount=none note= qr=none status="},
        {"members of other types", R"({"order":{"orderId":5,"planName":null,"amount":true},"qr":{"qr":1,"note":[]}})",
         "order: id= plan=p1 amount=none note= qr=none status="},
        {"parents that are not objects", R"({"order":"o1","qr":["data:,QQ=="],"orderId":"x","note":"n"})",
         "order: id= plan=p1 amount=none note= qr=none status="},
        {"empty strings pass through", R"({"order":{"orderId":"","planName":""},"qr":{"qr":""}})",
         "order: id= plan= amount=none note= qr= status="},
        {"not JSON", "<html>", "order: id= plan=p1 amount=none note= qr=none status="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService service({{"POST", "/api/order", 200, c.body}});
        EXPECT_EQ(describe(create_order_task(service.client(), "tok", "prod", "p1")), c.expected);
    }
}

// Checks the message and the file together: success replaces the stored account, failure leaves it
// as it was.
TEST(TasksSignIn, WritesTheAccountFileOnlyOnSuccess) {
    struct Case {
        std::string name;
        int status;
        std::string body;
        std::string expected;
    };
    // Any 200 signs in, with an empty token if the reply has no string there. A 401 is an ordinary
    // error here, not an expired login, since there is no session yet that could expire.
    const std::vector<Case> cases = {
        {"token given", 200, R"({"token":"t-1","user":{"id":1}})", "logged in: a@b.c token=t-1"},
        {"no token", 200, "{}", "logged in: a@b.c token="},
        {"token not a string", 200, R"({"token":42})", "logged in: a@b.c token="},
        {"body not JSON", 200, "welcome", "logged in: a@b.c token="},
        {"wrong password", 401, R"({"error":"密码错误"})", "error: 密码错误"},
        {"201 is a failure", 201, R"({"token":"t-2"})", "error: 请求失败"},
        {"500 without text", 500, "", "error: 请求失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "orvel-account.json";
        // An older account is already in place, so a failed sign-in can be shown to leave it
        // untouched, not just to write nothing new.
        const std::string previous = R"({"email":"old@b.c","token":"old","ts":1})";
        TempDir::write(file, previous);
        FakeService service({{"POST", "/api/login", c.status, c.body}});

        // The two readings bracket the call, so ts can be checked against a range without knowing
        // its exact value.
        const auto before = now_ms();
        const Msg msg = sign_in_task(service.client(), "a@b.c", "pw", file);
        const auto after = now_ms();
        EXPECT_EQ(describe(msg), c.expected);

        if (const auto* signed_in = std::get_if<Msg::LoggedIn>(&msg.kind)) {
            EXPECT_GE(signed_in->account.ts, before);
            EXPECT_LE(signed_in->account.ts, after);
            // Reading the file back with load_account shows that what was saved can be loaded
            // again and equals the returned account, timestamp included.
            EXPECT_EQ(load_account(file), signed_in->account);
        } else {
            // Compared as raw text, so even a rewrite with the same content in another form would
            // fail.
            EXPECT_EQ(TempDir::read(file), previous);
        }
    }
}

// The counterpart without an earlier account: a failed sign-in must not leave an empty or partial
// file behind.
TEST(TasksSignIn, FailureCreatesNoFile) {
    TempDir dir;
    const auto file = dir / "orvel-account.json";
    FakeService service({{"POST", "/api/login", 401, R"({"error":"密码错误"})"}});
    EXPECT_EQ(describe(sign_in_task(service.client(), "a@b.c", "pw", file)), "error: 密码错误");
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Goes from the normal case to the ones where deletion cannot succeed; the answer is the same
// throughout.
TEST(TasksSignOut, DeletesTheFileAndAlwaysAnswers) {
    TempDir dir;
    const auto file = dir / "orvel-account.json";
    TempDir::write(file, R"({"email":"a@b.c","token":"t","ts":1})");
    EXPECT_EQ(describe(sign_out_task(file)), "logged out");
    EXPECT_FALSE(std::filesystem::exists(file));
    // Nothing to delete, or a path that cannot be deleted: still signed out.
    EXPECT_EQ(describe(sign_out_task(file)), "logged out");
    // A directory that is not empty cannot be removed by a plain, non-recursive delete, which
    // makes this a failing deletion that needs no special permissions.
    std::filesystem::create_directories(dir / "busy" / "inside");
    EXPECT_EQ(describe(sign_out_task(dir / "busy")), "logged out");
}

TEST(TasksUnreachable, EveryTaskReportsTheConnectError) {
    TempDir dir;
    const auto file = dir / "orvel-account.json";
    // Shared by all cases and captured by reference, so each client is built for the closed port
    // when its case runs.
    const std::string url = unreachable_url();
    struct Case {
        std::string name;
        std::function<Msg()> run;
        std::string expected;
    };
    // The order status poll is the exception: with no connection it gives an empty status, as it
    // does for an error answer.
    const std::vector<Case> cases = {
        {"catalogue", [&] { return load_catalog_task(ApiClient(url)); }, connect_error()},
        {"register", [&] { return register_task(ApiClient(url), "a@b.c", "pw"); }, connect_error()},
        {"sign in", [&] { return sign_in_task(ApiClient(url), "a@b.c", "pw", file); }, connect_error()},
        {"change password", [&] { return change_password_task(ApiClient(url), "tok", "o", "n"); }, connect_error()},
        {"create order", [&] { return create_order_task(ApiClient(url), "tok", "prod", "p1"); }, connect_error()},
        {"report payment", [&] { return report_paid_task(ApiClient(url), "tok", "o-1"); }, connect_error()},
        {"order status stays silent", [&] { return order_status_task(ApiClient(url), "tok", "o-1"); }, "status: "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(c.run()), c.expected) << c.name;
    }
    // The sign-in case ran with this path, so a connection failure must not have created the file.
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace orvel
