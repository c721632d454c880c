// What the transport must never do with secrets: export TLS keys, carry a password to another
// origin or into clear text, put a line break into a header, take its trust or its route from the
// environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "loopback_server.hpp"
#include "net/api_client.hpp"
#include "net/transport_setup.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "tls_certs.hpp"

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace orvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orvel::testing::LoopbackServer;
using orvel::testing::ScopedEnv;
using orvel::testing::TempDir;

// The body that goes with status 0 when a request gets no usable answer; the tests below compare
// whole replies with it.
const json CONNECT_FAILURE = {{"error", std::string(CONNECT_ERROR)}};

// Makes a path echo the method and body it received as JSON, for GET and POST alike. A test can
// then tell from the client's reply what the server saw, for example whether a redirect turned a
// POST into a GET.
void answer_json(LoopbackServer& s, const std::string& path) {
    const auto reply = [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(json{{"method", req.method}, {"body", req.body}}.dump(), "application/json");
    };
    s.server().Get(path, reply);
    s.server().Post(path, reply);
}

// ---------------------------------------------------------------------------------------------
// TLS session keys

// Runs in a fresh process (libcurl reads SSLKEYLOGFILE once, when it initialises): one HTTPS
// exchange with SSLKEYLOGFILE set. Exit code 0: the exchange worked and no key was written;
// 1: keys were written; 2: the exchange itself failed.
int exchange_with_key_log(bool with_setup) {
    TempDir dir;
    const fs::path key_log = dir / "keys.log";
    // Must be set before anything initialises libcurl, including the setup below, or the variable
    // would be read too early to matter.
    ScopedEnv env("SSLKEYLOGFILE", key_log.string());
    // Optional so that one function serves both runs; when present it stays alive for the whole
    // exchange.
    std::optional<TransportSetup> setup;
    if (with_setup) setup.emplace();
    std::uint16_t status = 0;
    {
        // The inner block ends the client and the server before the key log is looked at.
        const auto tls = orvel::testing::make_ca_signed_server(dir.path());
        LoopbackServer s(tls.cert_file.string(), tls.key_file.string());
        answer_json(s, "/api/site");
        s.start();
        ApiClient client("https://localhost:" + std::to_string(s.port()));
        // The test authority is not among the built-in roots, so without this the handshake would
        // fail and the probe would say nothing about keys.
        client.add_trust_anchor_for_tests(tls.ca_pem);
        status = client.request("GET", "/api/site").status;
    }
    // A failed exchange has its own exit code, because it writes no keys either and would
    // otherwise pass for success.
    if (status != 200) {
        std::cerr << "exchange failed, status " << status << "\n";
        return 2;
    }
    std::error_code ec;
    // An empty file does not count as keys. If the size cannot be read, file_size returns the
    // largest value, which counts as written, so an unreadable log fails the check and does not
    // slip through.
    const bool keys_written = fs::exists(key_log) && fs::file_size(key_log, ec) > 0;
    // The death test matches this text on stderr as well as the exit code.
    std::cerr << (keys_written ? "session keys written" : "no session keys") << "\n";
    return keys_written ? 1 : 0;
}

TEST(TransportSetupDeathTest, TlsSessionKeysNeverReachAKeyLogFile) {
    // The threadsafe style starts the test binary anew for the child, so libcurl is not yet
    // initialised there. A plain fork would inherit whatever state earlier tests had left.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The function returns before std::exit runs, so its locals, the temporary directory among
    // them, are destroyed; std::exit itself would not unwind them.
    EXPECT_EXIT(std::exit(exchange_with_key_log(true)), ::testing::ExitedWithCode(0), "no session keys");
#ifndef _WIN32
    // The probe sees a key log when there is one: libcurl on OpenSSL writes it unless told otherwise.
    EXPECT_EXIT(std::exit(exchange_with_key_log(false)), ::testing::ExitedWithCode(1), "session keys written");
#endif
}

// ---------------------------------------------------------------------------------------------
// Redirects and the request body

enum class Target { SameOrigin, OtherPort, OtherHost, PlainHttp, Https };

// One redirect and what should come of it. Where followed is false, method and body_resent are not
// looked at.
struct RedirectCase {
    std::string name;
    bool from_tls;       // the first request goes to the HTTPS server, else to the plain one
    int code;            // the redirect answer
    bool with_body;      // POST with a body, else GET
    Target target;
    bool followed;       // the target is asked and its answer returned
    std::string method;  // the method the target sees
    // 307 and 308 keep the method and body; the 301, 302 and 303 cases here turn the POST into a
    // GET without one.
    bool body_resent;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.name; }

class NetRedirectOrigin : public ::testing::TestWithParam<RedirectCase> {};

// Builds the servers, sends one request to /from on the first of them, and then compares the
// client's reply with what arrived at /to.
TEST_P(NetRedirectOrigin, BodyStaysWithItsOriginAndTlsIsNeverLeft) {
    const RedirectCase& c = GetParam();
    TempDir dir;
    const auto tls = orvel::testing::make_ca_signed_server(dir.path());
    // Two plain servers differ only in port, which is enough to make them different origins.
    LoopbackServer plain;
    LoopbackServer plain_other;
    LoopbackServer secure(tls.cert_file.string(), tls.key_file.string());
    // Every server can answer /to, so a redirect that is not followed is the client's decision and
    // not a missing route.
    for (LoopbackServer* s : {&plain, &plain_other, &secure}) answer_json(*s, "/to");
    plain.start();
    plain_other.start();
    secure.start();

    LoopbackServer& first = c.from_tls ? secure : plain;
    std::string location;
    // Stays at the first server for SameOrigin and OtherHost; the other cases point it at the
    // server named in the Location.
    LoopbackServer* target = &first;
    switch (c.target) {
        case Target::SameOrigin: location = "/to"; break;
        case Target::OtherPort: location = plain_other.url() + "/to"; target = &plain_other; break;
        // Reaches the same server on the same port under the name localhost, so only the host part
        // of the origin changes.
        case Target::OtherHost:
            location = std::string(c.from_tls ? "https" : "http") + "://localhost:" + std::to_string(first.port()) + "/to";
            break;
        case Target::PlainHttp: location = plain.url() + "/to"; target = &plain; break;
        case Target::Https: location = secure.url() + "/to"; target = &secure; break;
    }
    // Holds location and the case by reference; both outlive the request made below.
    const auto redirect = [&](const httplib::Request&, httplib::Response& res) {
        res.status = c.code;
        res.set_header("Location", location);
    };
    first.server().Get("/from", redirect);
    first.server().Post("/from", redirect);

    // Written in the compact form that dump produces, so the body the target echoes can be
    // compared with this string directly.
    const std::string payload = R"({"password":"hunter2"})";
    ApiClient client(first.url());
    client.add_trust_anchor_for_tests(tls.ca_pem);
    // Both branches are given the type optional<json>, since the conditional operator needs a
    // common type and json can itself be built from many things.
    const std::optional<json> body = c.with_body ? std::optional<json>(json::parse(payload)) : std::nullopt;
    const ApiReply reply = client.request(c.with_body ? "POST" : "GET", "/from", body, "secret");

    std::vector<orvel::testing::SeenRequest> at_target;
    // When the first server is also the target, its record includes the /from request, which does
    // carry the token; only the redirected one is of interest.
    for (const auto& seen : target->requests())
        if (seen.path == "/to") at_target.push_back(seen);
    // A refused redirect looks like a failed connection, not like the 3xx answer, and the target
    // must not have been contacted at all.
    if (!c.followed) {
        EXPECT_EQ(reply.status, 0);
        EXPECT_EQ(reply.body, CONNECT_FAILURE);
        EXPECT_TRUE(at_target.empty());
        return;
    }
    EXPECT_EQ(reply.status, 200) << reply.failure.describe();
    // For a POST answered with 302 this is method GET and an empty body; for 307 to the same
    // origin it is POST with the payload.
    EXPECT_EQ(reply.body, (json{{"method", c.method}, {"body", c.body_resent ? payload : ""}}));
    ASSERT_EQ(at_target.size(), 1u);
    EXPECT_EQ(at_target[0].method, c.method);
    // The token passed to the request does not go along with a redirect, not even to the same
    // origin.
    EXPECT_FALSE(at_target[0].has_header("Authorization"));
}

// A change of scheme, host or port each counts as another origin. So a 307 from HTTP to HTTPS is
// refused when it has a body, though it leads to TLS, while a GET may make the same move. The case
// names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetRedirectOrigin,
    ::testing::Values(
        // A body is re-sent only to the origin it was meant for.
        RedirectCase{"BodyToSameOrigin307", false, 307, true, Target::SameOrigin, true, "POST", true},
        RedirectCase{"BodyToSameOrigin308Tls", true, 308, true, Target::SameOrigin, true, "POST", true},
        RedirectCase{"BodyToOtherPort307", false, 307, true, Target::OtherPort, false, "", false},
        RedirectCase{"BodyToOtherPort308", false, 308, true, Target::OtherPort, false, "", false},
        RedirectCase{"BodyToOtherHost307", false, 307, true, Target::OtherHost, false, "", false},
        RedirectCase{"BodyToOtherScheme307", false, 307, true, Target::Https, false, "", false},
        // Answers that drop the body may lead anywhere but out of TLS.
        RedirectCase{"BodyDroppedBy302ToOtherPort", false, 302, true, Target::OtherPort, true, "GET", false},
        RedirectCase{"BodyDroppedBy303ToOtherHost", false, 303, true, Target::OtherHost, true, "GET", false},
        RedirectCase{"BodyDroppedBy301ToHttps", false, 301, true, Target::Https, true, "GET", false},
        RedirectCase{"GetToOtherPort307", false, 307, false, Target::OtherPort, true, "GET", false},
        RedirectCase{"GetToHttpsUpgrade", false, 302, false, Target::Https, true, "GET", false},
        // Leaving TLS fails, with or without a body.
        RedirectCase{"BodyFromHttpsToHttp307", true, 307, true, Target::PlainHttp, false, "", false},
        RedirectCase{"BodyFromHttpsToHttp303", true, 303, true, Target::PlainHttp, false, "", false},
        RedirectCase{"GetFromHttpsToHttp", true, 302, false, Target::PlainHttp, false, "", false}),
    [](const ::testing::TestParamInfo<RedirectCase>& param_info) { return param_info.param.name; });

// get_bytes is a separate way into the client from request, so the rule about leaving TLS is
// checked for it as well.
TEST(NetRedirectOriginBytes, ImagesDoNotLeaveTlsEither) {
    TempDir dir;
    const auto tls = orvel::testing::make_ca_signed_server(dir.path());
    LoopbackServer plain;
    plain.server().Get("/logo.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("png", "image/png");
    });
    plain.start();
    LoopbackServer secure(tls.cert_file.string(), tls.key_file.string());
    secure.server().Get("/logo.png", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", plain.url() + "/logo.png");
    });
    // A redirect within the same server, which shows that get_bytes does follow redirects and that
    // the other one fails because of where it leads.
    secure.server().Get("/same.png", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/real.png");
    });
    secure.server().Get("/real.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("png", "image/png");
    });
    secure.start();
    ApiClient client(secure.url());
    client.add_trust_anchor_for_tests(tls.ca_pem);
    EXPECT_EQ(client.get_bytes(secure.url() + "/logo.png"), std::nullopt);
    // Nothing may reach the plain server; discarding its answer afterwards would not be enough.
    EXPECT_EQ(plain.requests().size(), 0u);
    EXPECT_EQ(client.get_bytes(secure.url() + "/same.png"), (std::vector<std::uint8_t>{'p', 'n', 'g'}))
        << client.last_failure().describe();
}

// ---------------------------------------------------------------------------------------------
// Header injection

TEST(NetToken, ALineBreakInTheTokenFailsTheRequestBeforeAnythingIsSent) {
    LoopbackServer s;
    answer_json(s, "/api/order");
    s.start();
    // Covers CRLF, a lone LF, a lone CR, a line break at the very end, and a NUL. The last needs
    // its length given, 3 letters, the NUL and 13 more characters making 17, because a string
    // built from the bare literal would end at the NUL.
    const std::string tokens[] = {"abc\r\nX-Injected: 1", "abc\nX-Injected: 1", "abc\rX-Injected: 1", "abc\r\n",
                                  std::string("abc\0X-Injected: 1", 17)};
    for (const std::string& token : tokens) {
        SCOPED_TRACE(::testing::PrintToString(token));
        ApiClient client(s.url());
        // Tried without and with a body, since both kinds of request carry the token.
        for (const char* method : {"GET", "POST"}) {
            const std::optional<json> body = std::string(method) == "POST" ? std::optional<json>(json{{"a", 1}}) : std::nullopt;
            const ApiReply reply = client.request(method, "/api/order", body, token);
            EXPECT_EQ(reply.status, 0);
            EXPECT_EQ(reply.body, CONNECT_FAILURE);
        }
    }
    // Checked once after all ten attempts: the refusal comes before sending, so the server has
    // seen none of them.
    EXPECT_TRUE(s.requests().empty());

    // Everything else in a token is sent verbatim.
    ApiClient client(s.url());
    // Space, tab, quote and DEL cannot end a header line, so they are not refused.
    EXPECT_EQ(client.request("GET", "/api/order", std::nullopt, "a b\t\"c\x7f").status, 200);
    // One request in total, because the refused attempts above left no record.
    ASSERT_EQ(s.requests().size(), 1u);
    EXPECT_EQ(s.requests()[0].header("Authorization"), "Bearer a b\t\"c\x7f");
}

// ---------------------------------------------------------------------------------------------
// The environment

#ifndef _WIN32
// A listening socket that never answers: a client routed to it would show up as a pending connection.
class SilentListener {
public:
    // The address is zeroed, so bind gets port 0 and the system picks a free one. The checks run
    // left to right and stop at the first failure; getsockname comes last because it reads back
    // the port that bind chose.
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("listener setup");
        // Converted from network byte order for use in address(). The socket is then made
        // non-blocking, which is what lets connections() stop when nobody is waiting.
        port_ = ntohs(addr.sin_port);
        ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~SilentListener() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Accepts and closes pending connections until accept fails, which on a non-blocking socket
    // happens once the queue is empty. The system completes connections up to the backlog without
    // accept, so a client that tried is counted even though nobody served it. Counting empties the
    // queue, so a second call reports only newer ones.
    int connections() {
        int n = 0;
        for (int conn; (conn = ::accept(fd_, nullptr, nullptr)) >= 0; ++n) ::close(conn);
        return n;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(NetEnvironment, ProxyVariablesAreIgnored) {
    SilentListener proxy;
    const std::string via = "http://" + proxy.address();
    // Kept until the end of the test, so the variables are in force for all the requests below.
    std::vector<std::unique_ptr<ScopedEnv>> env;
    // Both spellings are set because libcurl looks at lower and upper case names, except for
    // http_proxy, which it reads in lower case only.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.push_back(std::make_unique<ScopedEnv>(name, via));
    // A list that does not name the loopback hosts, so a proxy would be used if one were honoured.
    env.push_back(std::make_unique<ScopedEnv>("NO_PROXY", "example.invalid"));
    env.push_back(std::make_unique<ScopedEnv>("no_proxy", "example.invalid"));

    TempDir dir;
    const auto tls = orvel::testing::make_ca_signed_server(dir.path());
    LoopbackServer plain;
    LoopbackServer secure(tls.cert_file.string(), tls.key_file.string());
    answer_json(plain, "/api/site");
    answer_json(secure, "/api/site");
    plain.start();
    secure.start();
    // Plain and TLS requests are chosen different proxy variables, so both are tried.
    for (LoopbackServer* s : {&plain, &secure}) {
        SCOPED_TRACE(s->url());
        ApiClient client(s->url());
        client.add_trust_anchor_for_tests(tls.ca_pem);
        EXPECT_EQ(client.request("GET", "/api/site").status, 200);
        EXPECT_TRUE(client.get_bytes(s->url() + "/api/site").has_value());
        // One from request and one from get_bytes, so both really reached the server directly.
        EXPECT_EQ(s->count("/api/site"), 2u);
    }
    // The successful answers alone would not rule out a first attempt through the proxy; this
    // does.
    EXPECT_EQ(proxy.connections(), 0);
}
#endif

// A root this machine was told to trust at run time, through the variables OpenSSL and the curl
// tool read, is still not trusted: only the built-in roots are.
TEST(NetEnvironment, CertificateVariablesAddNoTrust) {
    TempDir dir;
    const auto tls = orvel::testing::make_ca_signed_server(dir.path());
    fs::create_directory(dir / "hashed");
    // OpenSSL finds certificates in a directory by a file name made from the subject's hash, so
    // under any other name the directory would add no trust and the test would prove nothing.
    TempDir::write(dir / "hashed" / orvel::testing::hashed_file_name(tls.ca_pem), tls.ca_pem);
    const fs::path ca_file = dir / "ca.pem";
    // These are set before the client is created, so they are in place whenever it or its
    // libraries might read them.
    ScopedEnv cert_file("SSL_CERT_FILE", ca_file.string());
    ScopedEnv cert_dir("SSL_CERT_DIR", (dir / "hashed").string());
    ScopedEnv curl_bundle("CURL_CA_BUNDLE", ca_file.string());

    LoopbackServer secure(tls.cert_file.string(), tls.key_file.string());
    answer_json(secure, "/api/site");
    secure.start();
    const std::string base = "https://localhost:" + std::to_string(secure.port());
    ApiClient client(base);
    // The certificate is refused during the handshake, which shows as status 0 and, for get_bytes,
    // as no value.
    EXPECT_EQ(client.request("GET", "/api/site").status, 0);
    EXPECT_EQ(client.get_bytes(base + "/api/site"), std::nullopt);

    // The same server is reachable once its root is trusted the test way.
    ApiClient trusting(base);
    // Separates the two possible causes: since this client gets a 200 from the same server, the
    // failures above come from missing trust and not from a broken certificate or server.
    trusting.add_trust_anchor_for_tests(tls.ca_pem);
    EXPECT_EQ(trusting.request("GET", "/api/site").status, 200);
}

// ---------------------------------------------------------------------------------------------
// Built-in roots

std::set<std::string> certificates_in_folder(const fs::path& folder, const std::string& extension) {
    // A set, so the order of the files and a certificate that appears twice make no difference to
    // the comparison.
    std::set<std::string> all;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != extension) continue;
        auto some = orvel::testing::certificates_in(TempDir::read(entry.path()));
        all.insert(some.begin(), some.end());
    }
    return all;
}

TEST(NetBuiltinRoots, AreThePublicSetAndNoRootAddedOnTheBuildMachine) {
    const auto builtin = orvel::testing::certificates_in(ApiClient::builtin_roots());
    const auto published = certificates_in_folder(ORVEL_CA_ROOTS_DIR, ".crt");
    // Guards the comparison below, which two empty sets would pass if the folder held no
    // certificates.
    ASSERT_GT(published.size(), 50u);
    // Works in both directions: a published root that is missing fails it, and so does a built-in
    // root that is not published.
    EXPECT_EQ(builtin, published);

#ifndef _WIN32
    // Whatever the machine's merged store holds beyond the public set (roots an administrator
    // added) stays out.
    const fs::path merged = "/etc/ssl/certs/ca-certificates.crt";
    // Not every system keeps its merged store at this path; without it this part is passed over.
    if (fs::exists(merged)) {
        for (const auto& root : orvel::testing::certificates_in(TempDir::read(merged))) {
            // Roots that are also published are expected to be built in, so only the machine's
            // additional ones are checked.
            if (!published.count(root)) {
                EXPECT_FALSE(builtin.count(root)) << "a local root is built in";
            }
        }
    }
#endif
}

}  // namespace
}  // namespace orvel
