// A service that misbehaves on purpose: endless, trickling and malformed replies, and redirects that
// lead nowhere good. Each case must end in the ordinary outcome the client gives for a bad reply,
// with nothing crashing and the one result of a task still arriving.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog.hpp"
#include "loopback_server.hpp"
#include "net/api_client.hpp"
#include "net/tasks.hpp"

#if defined(__unix__)
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#endif

namespace orvel {
namespace {

using nlohmann::json;
using orvel::testing::LoopbackServer;
using Clock = std::chrono::steady_clock;

const json CONNECT_FAILURE = {{"error", std::string(CONNECT_ERROR)}};

// Handlers that stream on purpose must end once the test is over, or stopping the server would
// wait for them. Declared after the server, so it is raised before the server is torn down.
struct RaiseOnExit {
    std::atomic<bool>& flag;
    ~RaiseOnExit() { flag = true; }
};

const Msg::Catalog* catalog_of(const Msg& msg) { return std::get_if<Msg::Catalog>(&msg.kind); }

#if defined(__unix__)
// Highest resident size of this process so far, in MiB.
double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Resident size right now, in MiB (0 when unknown).
double current_rss_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages_total = 0;
    long pages_resident = 0;
    if (!(statm >> pages_total >> pages_resident)) return 0;
    return static_cast<double>(pages_resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
#endif

// ---------------------------------------------------------------------------------------------

// A catalogue that never ends: well-formed products, streamed as fast as the client takes them.
TEST(HostileService, EndlessCatalogueStopsAtTheCapAndTheTaskStillAnswers) {
    std::atomic<bool> finished{false};
    std::atomic<std::size_t> sent{0};
    LoopbackServer server;
    server.server().Get("/api/catalog", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [&](std::size_t offset, httplib::DataSink& sink) {
            // A safety stop far beyond anything the client should take.
            if (finished || sent > (1u << 30)) return false;
            std::string chunk = offset == 0 ? R"({"products":[)" : "";
            while (chunk.size() < (64u << 10)) chunk += R"({"app":"again","name":"endless"},)";
            if (!sink.write(chunk.data(), chunk.size())) return false;
            sent += chunk.size();
            return true;
        });
    });
    server.server().Get("/api/site", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"brand":"Still here"})", "application/json");
    });
    server.start();
    RaiseOnExit raise{finished};

#if defined(__unix__)
    const double rss_before = current_rss_mib();
    const double peak_before = peak_rss_mib();
#endif
    ApiClient client(server.url());
    const ApiReply reply = client.request("GET", "/api/catalog");
#if defined(__unix__)
    const double peak_after = peak_rss_mib();
    std::cout << "[ memory   ] endless body: RSS at start " << rss_before << " MiB, peak " << peak_before
              << " MiB before, " << peak_after << " MiB after (+" << peak_after - peak_before << " MiB); server sent "
              << sent / (1u << 20) << " MiB\n";
    // A figure, not a check: it depends on the allocator and on sanitizers (see bench/README.md).
#endif
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.is_null());
    EXPECT_EQ(error_text(reply.body), REQUEST_FAILED);
    // The client hung up soon after the cap instead of draining the stream.
    EXPECT_LT(sent.load(), JSON_BYTES_MAX + (32u << 20));

    // Through the catalogue task: an empty list, no message, and the site is still asked for.
    const Msg msg = load_catalog_task(ApiClient(server.url()));
    const Msg copy = msg;
    const auto* catalog = catalog_of(copy);
    ASSERT_NE(catalog, nullptr);
    EXPECT_TRUE(catalog->products.empty());
    EXPECT_EQ(site_brand(catalog->site), "Still here");
    EXPECT_EQ(server.count("/api/site"), 1u);
}

// Replies whose head arrives but whose body creeps in at one byte a second. The deadline is the only
// limit, so each ends at 12 seconds: the status is kept and the body is unreadable, unless the creeping
// reply was a redirect, which leaves no response at all. The cases run side by side.
TEST(HostileService, TricklingRepliesEndAtTheDeadline) {
    struct Case {
        std::string name;
        int status;
        int expected_status;
        json expected_body;
    };
    const std::vector<Case> cases = {
        {"200 body", 200, 200, nullptr},
        {"500 body", 500, 500, nullptr},
        {"body of a redirect answer", 302, 0, CONNECT_FAILURE},
    };

    std::atomic<bool> finished{false};
    LoopbackServer server;
    server.server().Get(R"(/trickle/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        const Case& c = cases[std::stoul(req.matches[1])];
        res.status = c.status;
        if (c.status == 302) res.set_header("Location", "/never-reached");
        const std::string body = R"({"text":")" + std::string(100, 'x') + R"("})";
        res.set_content_provider(body.size(), "application/json",
                                 [&finished, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     for (int i = 0; offset > 0 && i < 10 && !finished; ++i)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                     if (finished) return false;
                                     return sink.write(body.data() + offset, 1);
                                 });
    });
    server.server().Get("/never-reached", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    server.start();
    RaiseOnExit raise{finished};

    struct Outcome {
        ApiReply reply;
        double seconds;
    };
    std::vector<std::future<Outcome>> running;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        running.push_back(std::async(std::launch::async, [&server, i] {
            ApiClient client(server.url());
            const auto start = Clock::now();
            ApiReply reply = client.request("GET", "/trickle/" + std::to_string(i), std::nullopt, "t");
            return Outcome{std::move(reply), std::chrono::duration<double>(Clock::now() - start).count()};
        }));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Outcome outcome = running[i].get();
        std::cout << "[ deadline ] trickling " << cases[i].name << ": ended after " << outcome.seconds << " s\n";
        EXPECT_EQ(outcome.reply.status, cases[i].expected_status);
        EXPECT_EQ(outcome.reply.body, cases[i].expected_body);
        EXPECT_GE(outcome.seconds, 11.5);
        EXPECT_LT(outcome.seconds, 15.0);
    }
    EXPECT_EQ(server.count("/never-reached"), 0u);
}

// Bodies that are not readable JSON, or that hold numbers and strings JSON cannot carry: the body is
// null, so the catalogue task yields an empty list without a message, and still loads the site.
// Borderline numbers that do parse show their price text.
TEST(HostileService, MalformedCataloguesGiveAnEmptyListAndOddNumbersAPrice) {
    const std::size_t deep = 100000;
    const std::string gzip_of_a_catalogue(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x2a\x28\xca\x4f\x29\x4d\x2e\x29\x56\xb2\x8a\xae\x56"
        "\x4a\x2c\x28\x50\xb2\x52\xaa\xca\x2c\x28\x48\x4d\x51\xaa\x8d\xad\x05\x00\x66\xe2\xac\x5f\x1f\x00\x00\x00",
        51);
    const auto product_named = [](const std::string& name) {
        return R"({"products":[{"app":"a","name":")" + name + R"("}]})";
    };
    const auto plan_priced = [](const std::string& price) {
        return R"({"products":[{"app":"a","plans":[{"id":"p","price":)" + price + "}]}]}";
    };
    struct Case {
        std::string name;
        std::string body;
        std::optional<std::string> price;  // the price text of the one plan; none: the body is unreadable
        std::string content_encoding = {};
    };
    const std::vector<Case> cases = {
        {"100,000 unclosed [", std::string(deep, '['), std::nullopt},
        {"100,000 nested arrays", std::string(deep, '[') + std::string(deep, ']'), std::nullopt},
        {"100,000 nested objects", [&] {
             std::string s;
             for (std::size_t i = 0; i < deep; ++i) s += R"({"a":)";
             return s + "1" + std::string(deep, '}');
         }(), std::nullopt},
        {"deep nesting inside products",
         R"({"products":[{"app":"a","x":)" + std::string(deep, '[') + std::string(deep, ']') + "}]}", std::nullopt},
        {"byte FF in a name", product_named("a\xff"), std::nullopt},
        {"overlong slash", product_named("\xc0\xaf"), std::nullopt},
        {"UTF-8 encoded surrogate", product_named("\xed\xa0\x80"), std::nullopt},
        {"code point above U+10FFFF", product_named("\xf4\x90\x80\x80"), std::nullopt},
        {"sequence cut short", product_named("\xe4\xb8"), std::nullopt},
        {"escaped lone surrogate", product_named("\\ud800"), std::nullopt},
        {"bad UTF-8 in an undeclared key", "{\"products\":[{\"app\":\"a\",\"\xfe\":1}]}", std::nullopt},
        {"NUL byte between tokens", std::string(R"({"products":[)") + '\0' + "]}", std::nullopt},
        {"garbage after the document", plan_priced("1") + " x", std::nullopt},
        {"price 1e400", plan_priced("1e400"), std::nullopt},
        {"price -1e400", plan_priced("-1e400"), std::nullopt},
        {"days 1e400", R"({"products":[{"app":"a","plans":[{"id":"p","days":1e400}]}]})", std::nullopt},
        {"gzip body nobody asked for", gzip_of_a_catalogue, std::nullopt, "gzip"},
        {"price -0", plan_priced("-0"), "¥0"},
        {"price -0.0", plan_priced("-0.0"), "¥0"},
        {"price 1e-400 underflows to 0", plan_priced("1e-400"), "¥0"},
        {"smallest denormal", plan_priced("5e-324"), "¥0.00"},
        {"price 1e308 saturates", plan_priced("1e308"), "¥9223372036854775807"},
        {"price -1e308 saturates", plan_priced("-1e308"), "¥-9223372036854775808"},
        {"price 2^64 saturates", plan_priced("18446744073709551616"), "¥9223372036854775807"},
    };

    LoopbackServer server;
    server.server().Get(R"(/case/(\d+)/api/catalog)", [&cases](const httplib::Request& req, httplib::Response& res) {
        const Case& c = cases[std::stoul(req.matches[1])];
        if (!c.content_encoding.empty()) res.set_header("Content-Encoding", c.content_encoding);
        res.set_content(c.body, "application/json");
    });
    server.server().Get(R"(/case/\d+/api/site)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"brand":"Kept"})", "application/json");
    });
    server.start();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string base = server.url() + "/case/" + std::to_string(i);

        ApiClient client(base);
        const ApiReply reply = client.request("GET", "/api/catalog");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body.is_null(), !c.price.has_value());

        const Msg msg = load_catalog_task(ApiClient(base));
        const Msg copy = msg;
        const auto* catalog = catalog_of(copy);
        ASSERT_NE(catalog, nullptr);
        EXPECT_EQ(site_brand(catalog->site), "Kept");
        if (!c.price) {
            EXPECT_TRUE(catalog->products.empty());
            continue;
        }
        ASSERT_EQ(catalog->products.size(), 1u);
        ASSERT_EQ(catalog->products[0].plans.size(), 1u);
        const auto& price = catalog->products[0].plans[0].price;
        ASSERT_TRUE(price.has_value());
        EXPECT_EQ(price_text(*price), *c.price);
    }
}

// Redirects that loop, hop to another server or point at other schemes. Loops and foreign schemes
// are transport failures (for image downloads too); another port is followed without the token.
TEST(HostileService, RedirectsLoopOrLeaveWithoutTheToken) {
    LoopbackServer away;
    LoopbackServer home;
    const auto redirect = [](std::function<std::string()> location, int code = 302) {
        return [location, code](const httplib::Request&, httplib::Response& res) {
            res.status = code;
            res.set_header("Location", location());
            res.set_content("{}", "application/json");
        };
    };
    const auto arrived = [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"arrived":true})", "application/json");
    };
    home.server().Get("/loop", redirect([] { return "/loop"; }));
    home.server().Get("/ping", redirect([&away] { return away.url() + "/pong"; }));
    away.server().Get("/pong", redirect([&home] { return home.url() + "/ping"; }));
    home.server().Get("/away", redirect([&away] { return away.url() + "/end"; }, 307));
    away.server().Get("/end", arrived);
    away.start();
    home.start();
    const std::string port = std::to_string(away.port());
    const std::vector<std::string> foreign = {
        "file:///etc/passwd", "ftp://127.0.0.1:" + port + "/end", "gopher://127.0.0.1:" + port + "/_end",
        "dict://127.0.0.1:" + port + "/end", "data:application/json,{}", "javascript:alert(1)",
        "//127.0.0.1:" + port + "/end",  // scheme-relative: stays http, so it is followed
    };
    for (std::size_t i = 0; i < foreign.size(); ++i)
        home.server().Get("/scheme/" + std::to_string(i), redirect([target = foreign[i]] { return target; }));

    struct Case {
        std::string name;
        std::string path;
        int status;
    };
    std::vector<Case> cases = {
        {"loop onto itself", "/loop", 0},
        {"ping-pong between two servers", "/ping", 0},
        {"another port", "/away", 200},
    };
    for (std::size_t i = 0; i < foreign.size(); ++i)
        cases.push_back({foreign[i], "/scheme/" + std::to_string(i), i + 1 == foreign.size() ? 200 : 0});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t seen_home = home.requests().size();
        const std::size_t seen_away = away.requests().size();
        ApiClient client(home.url());
        const ApiReply reply = client.request("GET", c.path, std::nullopt, "secret");
        EXPECT_EQ(reply.status, c.status);
        const json expected = c.status == 200 ? json{{"arrived", true}} : CONNECT_FAILURE;
        EXPECT_EQ(reply.body, expected);
        EXPECT_EQ(client.get_bytes(home.url() + c.path).has_value(), c.status == 200);

        // The first request of the API call and of the download both reach home; the API call
        // carries the token and no followed request does. At most five answers per request.
        const auto at_home = home.requests();
        const auto at_away = away.requests();
        const std::size_t hops = (at_home.size() - seen_home) + (at_away.size() - seen_away);
        EXPECT_LE(hops, 10u);
        ASSERT_GT(at_home.size(), seen_home);
        EXPECT_EQ(at_home[seen_home].header("Authorization"), "Bearer secret");
        for (std::size_t k = seen_home + 1; k < at_home.size(); ++k)
            EXPECT_FALSE(at_home[k].has_header("Authorization")) << at_home[k].path;
        for (std::size_t k = seen_away; k < at_away.size(); ++k)
            EXPECT_FALSE(at_away[k].has_header("Authorization")) << at_away[k].path;
    }
}

}  // namespace
}  // namespace orvel
