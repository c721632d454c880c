// The one retry a request gets: only when its connection broke before any byte of the request went
// out, once, on a fresh connection, inside the same deadline. And the log that says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/diagnostic_log.hpp"
#include "flaky_front.hpp"
#include "loopback_server.hpp"
#include "net/api_client.hpp"
#include "scripted_server.hpp"
#include "temp_dir.hpp"
#include "tls_certs.hpp"

namespace orvel {
namespace {

using nlohmann::json;
using orvel::testing::FlakyFront;
using orvel::testing::LoopbackServer;
using orvel::testing::ScriptedServer;
using orvel::testing::TempDir;
using Rule = FlakyFront::Rule;
using namespace std::chrono_literals;

// Schannel (Windows) matches certificates against host names only.
#ifdef _WIN32
const std::string TLS_HOST = "localhost";
#else
const std::string TLS_HOST = "127.0.0.1";
#endif

// A TLS server behind a front that follows `plan`; the server counts what reached it and, when
// asked, has the front cut the connection the moment a request arrives (before it answers).
struct Rig {
    TempDir dir;
    orvel::testing::TlsFiles files = orvel::testing::make_ca_signed_server(dir.path());
    std::unique_ptr<LoopbackServer> backend;
    std::unique_ptr<FlakyFront> front;

    Rig(bool tls, std::vector<FlakyFront::Step> plan, bool cut_on_request)
        : backend(tls ? std::make_unique<LoopbackServer>(files.cert_file.string(), files.key_file.string())
                      : std::make_unique<LoopbackServer>()),
          tls_(tls) {
        LoopbackServer& server = *backend;
        const auto answer = [this, cut_on_request](const httplib::Request&, httplib::Response& res) {
            if (cut_on_request) {
                front->cut();
                std::this_thread::sleep_for(300ms);
            }
            res.set_content(R"({"ok":true})", "application/json");
        };
        server.server().Get("/api/x", answer);
        server.server().Post("/api/x", answer);
        server.start();
        front = std::make_unique<FlakyFront>(server.port(), std::move(plan));
    }
    ~Rig() {
        // The front first: its relays talk to the server.
        front.reset();
        backend->stop();
    }
    std::size_t seen(const std::string& path) const { return backend->count(path); }

    ApiClient client(std::shared_ptr<DiagnosticLog> log = nullptr) {
        ApiClient c((tls_ ? "https://" + TLS_HOST : std::string("http://127.0.0.1")) + ":" +
                        std::to_string(front->port()),
                    std::move(log));
        if (tls_) c.add_trust_anchor_for_tests(files.ca_pem);
        return c;
    }

private:
    bool tls_;
};

struct RetryCase {
    std::string name;
    bool tls;
    std::string method;
    std::vector<FlakyFront::Step> plan;
    bool cut_on_request;
    int status;
    int connections;
    std::size_t requests_seen;
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class NetRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(NetRetry, OnlyWhatCannotHaveReachedTheServerIsTriedAgain) {
    const RetryCase& c = GetParam();
    Rig rig(c.tls, c.plan, c.cut_on_request);
    ApiClient client = rig.client();
    const std::optional<json> body = c.method == "POST" ? std::optional<json>(json{{"planId", "m1"}}) : std::nullopt;
    const ApiReply reply = client.request(c.method, "/api/x", body);

    EXPECT_EQ(reply.status, c.status) << reply.failure.describe();
    EXPECT_EQ(rig.front->connections(), c.connections) << reply.failure.describe();
    EXPECT_EQ(rig.seen("/api/x"), c.requests_seen);
    if (c.status == 0) {
        EXPECT_EQ(reply.body, (json{{"error", std::string(CONNECT_ERROR)}}));
        EXPECT_NE(reply.failure.curl_code, 0);
        EXPECT_EQ(reply.failure.attempts, c.connections);
    }
}

const std::vector<FlakyFront::Step> CUT_FIRST = {{Rule::Cut}, {Rule::Pass}};
const std::vector<FlakyFront::Step> CUT_ALWAYS = {{Rule::Cut}};
const std::vector<FlakyFront::Step> CUT_AFTER_REQUEST = {{Rule::CutWhenTold}, {Rule::Pass}};

INSTANTIATE_TEST_SUITE_P(
    Cases, NetRetry,
    ::testing::Values(RetryCase{"HandshakeCutOnceGet", true, "GET", CUT_FIRST, false, 200, 2, 1},
                      RetryCase{"HandshakeCutOncePost", true, "POST", CUT_FIRST, false, 200, 2, 1},
                      RetryCase{"HandshakeCutAlwaysGet", true, "GET", CUT_ALWAYS, false, 0, 2, 0},
                      RetryCase{"HandshakeCutAlwaysPost", true, "POST", CUT_ALWAYS, false, 0, 2, 0},
                      RetryCase{"ResetAfterRequestPostTls", true, "POST", CUT_AFTER_REQUEST, true, 0, 1, 1},
                      RetryCase{"ResetAfterRequestGetTls", true, "GET", CUT_AFTER_REQUEST, true, 0, 1, 1},
                      RetryCase{"ResetAfterRequestPost", false, "POST", CUT_AFTER_REQUEST, true, 0, 1, 1},
                      RetryCase{"ResetAfterRequestGet", false, "GET", CUT_AFTER_REQUEST, true, 0, 1, 1}),
    [](const ::testing::TestParamInfo<RetryCase>& param_info) { return param_info.param.name; });

TEST(NetRetryPictures, APictureWhoseHandshakeBrokeIsFetchedAgain) {
    Rig rig(true, CUT_FIRST, false);
    ApiClient client = rig.client();
    const auto bytes = client.get_bytes("https://" + TLS_HOST + ":" + std::to_string(rig.front->port()) + "/api/x");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), R"({"ok":true})");
    EXPECT_EQ(rig.front->connections(), 2);
}

TEST(NetRetryRefused, ARefusedConnectionIsTriedTwiceAndNoMore) {
    // A port that was just given up: nothing listens there.
    int port = 0;
    {
        LoopbackServer gone;
        gone.start();
        port = gone.port();
    }
    ApiClient client("http://127.0.0.1:" + std::to_string(port));
    const ApiReply reply = client.request("GET", "/api/x");
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.failure.attempts, 2) << reply.failure.describe();
}

TEST(NetRetryDeadline, TheSecondTryEndsWithTheFirstDeadline) {
    // The first handshake breaks after 7 s, the second never ends: the request ends at 12 s.
    Rig rig(true, {{Rule::Cut, 7s}, {Rule::Hang}}, false);
    ApiClient client = rig.client();
    const auto start = std::chrono::steady_clock::now();
    const ApiReply reply = client.request("GET", "/api/x");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(rig.front->connections(), 2) << reply.failure.describe();
    EXPECT_GE(took, 11s);
    EXPECT_LT(took, 13s);
}

// A request that reached the server and got no answer is not sent again, also when it travels on a
// connection kept open from an earlier exchange: the redirect of a request with a body (307, 308,
// by a relative or an absolute same-origin address), or a client's second request. The server
// reads that request whole, then closes without a word.
struct ResendCase {
    std::string name;
    int first_code;      // the answer to POST /api/order, on a connection that stays open
    bool absolute;       // the redirect names the origin, not only the path
};
void PrintTo(const ResendCase& c, std::ostream* os) { *os << c.name; }

class NetNoResend : public ::testing::TestWithParam<ResendCase> {};

TEST_P(NetNoResend, ABodyThatReachedTheServerGoesThereOnce) {
    const ResendCase& c = GetParam();
    const std::string dropped = "/api/order/paid";
    std::string origin;  // set before any request arrives
    ScriptedServer server([&](const ScriptedServer::Seen& seen) -> std::optional<std::string> {
        if (seen.path != "/api/order") return std::nullopt;
        if (c.first_code == 200) return orvel::testing::http_answer(200, "Content-Type: application/json\r\n", "{}");
        return orvel::testing::http_answer(c.first_code, "Location: " + (c.absolute ? origin : "") + dropped + "\r\n");
    });
    origin = server.url();
    ApiClient client(server.url());
    const json body = {{"orderId", "o-77"}};
    const bool redirected = c.first_code != 200;
    if (!redirected) {
        ASSERT_EQ(client.request("POST", "/api/order", body, "t").status, 200);
    }
    const ApiReply reply = client.request("POST", redirected ? "/api/order" : dropped, body, "t");

    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.body, (json{{"error", std::string(CONNECT_ERROR)}}));
    EXPECT_EQ(server.count("POST", dropped), 1u) << server.connections() << " connections";
    EXPECT_EQ(server.count("POST", "/api/order"), 1u);
    for (const auto& seen : server.requests()) {
        EXPECT_EQ(seen.body, body.dump()) << seen.path;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NetNoResend,
                         ::testing::Values(ResendCase{"Redirect307", 307, false}, ResendCase{"Redirect308", 308, false},
                                           ResendCase{"Redirect307SameOriginAbsolute", 307, true},
                                           ResendCase{"SecondRequestOfOneClient", 200, false}),
                         [](const ::testing::TestParamInfo<ResendCase>& param_info) { return param_info.param.name; });

TEST(NetFailureLog, SaysWhyAndKeepsNoSecret) {
    TempDir logs;
    auto log = std::make_shared<DiagnosticLog>(logs / "orvel-client.log");
    const std::string token = "tok-7c1f-secret";
    const std::string password = "pw-never-logged-91";

    // Every try cut: a sign-in that never got through, a status check with a token, a picture.
    Rig rig(true, CUT_ALWAYS, false);
    ApiClient client = rig.client(log);
    EXPECT_EQ(client.request("POST", "/api/login", json{{"email", "a@b.c"}, {"password", password}}).status, 0);
    EXPECT_EQ(client.request("GET", "/api/order/o-1?key=query-secret", std::nullopt, token).status, 0);
    // Cut once, then answered: the retry is written down too.
    Rig once(true, CUT_FIRST, false);
    EXPECT_EQ(once.client(log).request("GET", "/api/x", std::nullopt, token).status, 200);
    // A reply with an error status is not a transport failure: nothing written.
    LoopbackServer plain;
    plain.server().Get("/api/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    plain.start();
    EXPECT_EQ(ApiClient(plain.url(), log).request("GET", "/api/missing").status, 404);

    const std::string text = TempDir::read(logs / "orvel-client.log");
    for (const std::string& secret : {token, password, std::string("query-secret"), std::string("a@b.c")})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in the log:\n" << text;
    EXPECT_NE(text.find("POST /api/login: no "), std::string::npos) << text;
    EXPECT_NE(text.find("GET /api/order/o-1: no "), std::string::npos) << text;
    EXPECT_NE(text.find("curl "), std::string::npos) << text;
    EXPECT_NE(text.find("GET /api/x: no connection ("), std::string::npos) << text;
    EXPECT_NE(text.find("tried again: answered 200"), std::string::npos) << text;
    EXPECT_EQ(text.find("/api/missing"), std::string::npos) << text;
    // One line per request that failed or was tried again.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
}

}  // namespace
}  // namespace orvel
