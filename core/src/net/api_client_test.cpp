/*
 * Exercises the URL, escaping and error-text helpers and then ApiClient itself, using real HTTP
 * exchanges with servers on the local machine. The network tests share one path: handlers are
 * registered, the server starts and picks its port, a client is built from that address, and the
 * returned status and JSON body are compared with a table or literal. A reply with status 0 and
 * the connect-error body stands for a failed transfer, while an HTTP answer keeps its status even
 * when its body cannot be used and becomes null. Outside Windows, a bare-socket server also checks
 * the bytes sent and feeds the client broken answers. Later groups cover redirects, size caps, TLS
 * trust, connection reuse and the deadline.
 */
#include "net/api_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.hpp"
#include "temp_dir.hpp"
#include "tls_certs.hpp"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace orvel {
namespace {

using nlohmann::json;
using orvel::testing::LoopbackServer;
using orvel::testing::TempDir;

// Compared as a whole object, so a failed request must carry exactly this one member and nothing
// else.
const json CONNECT_FAILURE = {{"error", std::string(CONNECT_ERROR)}};

// Lowers byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which UTF-8 bytes become where char is signed.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Names parameterised cases after their `name` field.
struct CaseName {
    // A template, so one functor serves any case struct with a `name`. GoogleTest needs these
    // names to be unique within a suite and made of letters, digits or underscores.
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& param_info) const {
        return param_info.param.name;
    }
};

// Parameter cases print as their name instead of a byte dump.
template <class Case>
void print_case(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Depth 2 gives "[[]]": the arrays are balanced and otherwise empty, so depth alone decides
// whether the text is accepted.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A port on which nothing listens: taken from a server that is gone again.
int closed_port() {
    LoopbackServer gone;
    gone.start();
    const int port = gone.port();
    gone.stop();
    return port;
}

// ---------------------------------------------------------------------------------------------
// Pure helpers

struct JoinCase {
    // `url` is the expected result of joining the other two.
    std::string base, path, url;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as the case type.
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.base << " + " << c.path; }

class NetJoinUrl : public ::testing::TestWithParam<JoinCase> {};

TEST_P(NetJoinUrl, RemovesOnlyTrailingSlashesOfTheBase) {
    EXPECT_EQ(join_url(GetParam().base, GetParam().path), GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetJoinUrl,
    ::testing::Values(JoinCase{"https://h.example", "/api/catalog", "https://h.example/api/catalog"},
                      JoinCase{"https://h.example///", "/api/catalog", "https://h.example/api/catalog"},
                      JoinCase{"https://h.example/shop/", "/api/site", "https://h.example/shop/api/site"},
                      JoinCase{"https://h.example/api", "/api/site", "https://h.example/api/api/site"},
                      JoinCase{"https://h.example", "api", "https://h.exampleapi"},
                      JoinCase{"https://h.example//x//", "/p", "https://h.example//x/p"},
                      JoinCase{"///", "/p", "/p"}, JoinCase{"", "/p", "/p"}));

struct EscapeCase {
    std::string raw, escaped;
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.escaped; }

class NetEscapePathSegment : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(NetEscapePathSegment, EncodesAllButUnreserved) {
    EXPECT_EQ(escape_path_segment(GetParam().raw), GetParam().escaped);
}

// Escaping works on bytes, not characters: each of the two Chinese characters is three UTF-8 bytes
// and so becomes three upper-case %XX groups. Dots stay, so "../x" loses only its slash. The
// explicit length 3 keeps the NUL byte inside the string; building it from the literal alone would
// stop after "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, NetEscapePathSegment,
    ::testing::Values(EscapeCase{"AZaz09-._~", "AZaz09-._~"}, EscapeCase{"", ""},
                      EscapeCase{"a b/c?d#e%f+g&h", "a%20b%2Fc%3Fd%23e%25f%2Bg%26h"},
                      EscapeCase{"../x", "..%2Fx"}, EscapeCase{"订单", "%E8%AE%A2%E5%8D%95"},
                      EscapeCase{std::string("a\0b", 3), "a%00b"}));

struct ErrorTextCase {
    std::string body;  // JSON text
    std::string text;
};
void PrintTo(const ErrorTextCase& c, std::ostream* os) { *os << c.body; }

class NetErrorText : public ::testing::TestWithParam<ErrorTextCase> {};

// The argument may be any JSON value, not just an object, so the helper has to check types before
// it looks for the member.
TEST_P(NetErrorText, TakesOnlyAStringErrorMember) {
    EXPECT_EQ(error_text(json::parse(GetParam().body)), GetParam().text);
}

// An empty error string is still a string and is returned as it is; the fallback text is for a
// member that is absent or of another type, and for replies that are arrays, plain strings or
// null. A nested "error" is not searched for. The last case needs the R"j( delimiter because its
// text contains a closing parenthesis followed by a quote, which would end a plain raw string
// early.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetErrorText,
    ::testing::Values(ErrorTextCase{R"({"error":"邮箱已注册"})", "邮箱已注册"},
                      ErrorTextCase{R"({"error":"","detail":"x"})", ""},
                      ErrorTextCase{R"({"error":" 100% {x} \n"})", " 100% {x} \n"},
                      ErrorTextCase{R"({"error":42})", "请求失败"},
                      ErrorTextCase{R"({"error":null})", "请求失败"},
                      ErrorTextCase{R"({"error":{"error":"inner"}})", "请求失败"},
                      ErrorTextCase{R"({"message":"x"})", "请求失败"},
                      ErrorTextCase{R"(["error"])", "请求失败"}, ErrorTextCase{R"("error")", "请求失败"},
                      ErrorTextCase{"null", "请求失败"},
                      ErrorTextCase{R"j({"error":"连不上服务器(检查网络或服务器地址)"})j",
                                    "连不上服务器(检查网络或服务器地址)"}));

// ---------------------------------------------------------------------------------------------
// Addresses and paths

class NetAddress : public ::testing::Test {
protected:
    // The catch-all route echoes the path it was asked for, so the reply body itself proves which
    // path the client put on the wire.
    void SetUp() override {
        server.server().Get(R"(.*)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(json{{"path", req.path}}.dump(), "application/json");
        });
        server.start();
    }
    LoopbackServer server;
};

TEST_F(NetAddress, BaseIsJoinedWithoutNormalising) {
    struct Case {
        std::string base_suffix, path, seen;
    };
    // The last row guards against clever de-duplication: a base that already ends in the requested
    // path still gets it appended a second time.
    const Case cases[] = {
        {"", "/api/catalog", "/api/catalog"},
        {"////", "/api/catalog", "/api/catalog"},
        {"/shop/", "/api/catalog", "/shop/api/catalog"},
        {"/api/catalog", "/api/catalog", "/api/catalog/api/catalog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base_suffix + " + " + c.path);
        ApiClient client(server.url() + c.base_suffix);
        const ApiReply reply = client.request("GET", c.path);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, (json{{"path", c.seen}}));
    }
}

// Most of the malformed or wrong-scheme addresses carry the port of a live server. If the client
// repaired one of them, the test would see a 200 instead of a quiet connection error.
TEST_F(NetAddress, UnusableAddressesAreTransportFailures) {
    const std::string port = std::to_string(server.port());
    const std::string closed = std::to_string(closed_port());
    const std::string addresses[] = {
        "",
        "127.0.0.1:" + port,  // curl alone would guess http:// and reach the server
        "localhost:" + port,
        "ftp://127.0.0.1:" + port,
        "file:///etc",
        "http://",
        "http://[::1",
        "not an address",
        "http://127.0.0.1:" + closed,   // refused
        "https://127.0.0.1:" + port,    // TLS handshake against plain HTTP
    };
    for (const auto& address : addresses) {
        SCOPED_TRACE("address: " + address);
        ApiClient client(address);
        const ApiReply reply = client.request("GET", "/api/catalog");
        EXPECT_EQ(reply.status, 0);
        EXPECT_EQ(reply.body, CONNECT_FAILURE);
        // The failure body has the same shape as a server's error reply, so callers can show
        // either through error_text without a special case.
        EXPECT_EQ(error_text(reply.body), CONNECT_ERROR);
    }
    // Status 0 alone would not show that nothing was sent; the empty request log does, also for
    // the TLS attempt against the plain port.
    EXPECT_TRUE(server.requests().empty());
}

// ---------------------------------------------------------------------------------------------
// Reply statuses and bodies

struct ReplyCase {
    std::string name;
    int status;
    std::string content_type;
    std::string body;
    // The text "null" here means that the body is expected to be dropped, since it parses to a
    // JSON null.
    std::string expected;  // JSON text of the expected body
    std::string text;      // error_text of the reply body
};
void PrintTo(const ReplyCase& c, std::ostream* os) { print_case(c, os); }

std::vector<ReplyCase> reply_cases() {
    // 2000 opening brackets inside a string are not nesting. The case fails if depth is counted by
    // scanning for brackets without tracking quotes.
    const std::string brackets_in_string = "{\"s\":\"" + std::string(2000, '[') + "\"}";
    // Three things are varied: the status, which must survive whatever the body holds; the
    // validity of the JSON, where trailing text or the byte 0xFF (never valid in UTF-8) spoils the
    // whole body; and the depth, where 512 levels parse and 513 give null. The 300000-level inputs
    // would exhaust the stack of a parser that recursed per level, and one of them never closes
    // its braces. The content type does not turn an HTML page into an error of its own; its body
    // is simply null.
    return {
        {"Ok", 200, "application/json", R"({"ok":true,"名":"值"})", R"({"ok":true,"名":"值"})", "请求失败"},
        {"Created", 201, "application/json", R"({"id":"7"})", R"({"id":"7"})", "请求失败"},
        {"ServerError", 500, "application/json", R"({"error":"库存不足"})", R"({"error":"库存不足"})", "库存不足"},
        {"EmptyError", 400, "application/json", R"({"error":""})", R"({"error":""})", ""},
        {"NumericError", 409, "application/json", R"({"error":5})", R"({"error":5})", "请求失败"},
        {"HtmlNotFound", 404, "text/html", "<html><body>Not Found</body></html>", "null", "请求失败"},
        {"EmptyOk", 200, "application/json", "", "null", "请求失败"},
        {"Truncated", 200, "application/json", R"({"ok":)", "null", "请求失败"},
        {"TrailingGarbage", 200, "application/json", R"({"ok":true} x)", "null", "请求失败"},
        {"InvalidUtf8", 200, "application/json", "{\"s\":\"\xff\"}", "null", "请求失败"},
        {"UnusualStatus", 418, "application/json", R"([1,2])", R"([1,2])", "请求失败"},
        {"Depth512", 200, "application/json", nested_arrays(512), nested_arrays(512), "请求失败"},
        {"Depth513", 200, "application/json", nested_arrays(513), "null", "请求失败"},
        {"DepthHuge", 200, "application/json", nested_arrays(300000), "null", "请求失败"},
        {"UnclosedHuge", 200, "application/json", std::string(300000, '{'), "null", "请求失败"},
        {"BracketsInString", 200, "application/json", brackets_in_string, brackets_in_string, "请求失败"},
    };
}

class NetReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(NetReplies, StatusIsKeptAndBodyParsedOrNull) {
    const ReplyCase& c = GetParam();
    LoopbackServer server;
    // Capturing the parameter by reference is fine because GoogleTest keeps it alive for the whole
    // test, longer than the local server.
    server.server().Get("/api/x", [&c](const httplib::Request&, httplib::Response& res) {
        res.status = c.status;
        res.set_content(c.body, c.content_type);
    });
    server.start();
    ApiClient client(server.url());
    const ApiReply reply = client.request("GET", "/api/x");
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, json::parse(c.expected));
    EXPECT_EQ(error_text(reply.body), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetReplies, ::testing::ValuesIn(reply_cases()),
                         CaseName());

// ---------------------------------------------------------------------------------------------
// Exact bytes on the wire. httplib trims header values, so these use a bare socket.

#ifndef _WIN32
// Takes one connection, keeps the whole request as sent and answers with fixed bytes.
class RawOnceServer {
public:
    // Port 0 lets the system choose a free port, which getsockname then reads back. Listening
    // begins before the constructor returns, so a client may connect at once, even if the thread
    // has not reached accept yet. The thread starts last because it uses the finished listener.
    explicit RawOnceServer(std::string reply) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("raw server setup");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, reply = std::move(reply)] { serve(reply); });
    }
    // The order matters: shutdown wakes a thread still blocked in accept on Linux when no client
    // ever came, the join waits for it to finish, and only then is the descriptor closed, so the
    // thread never works on a number that has been reused.
    ~RawOnceServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    // The thread holds `this`, and the socket has a single owner, so the object can be neither
    // copied nor moved.
    RawOnceServer(const RawOnceServer&) = delete;
    RawOnceServer& operator=(const RawOnceServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The request as received; waits until the exchange is over.
    std::string request() {
        // The join does two jobs: it waits for the exchange to end and makes the thread's write to
        // received_ visible here without a lock. A second call skips the join and returns the same
        // bytes. It would block if no client had connected.
        if (thread_.joinable()) thread_.join();
        return received_;
    }

private:
    void serve(const std::string& reply) {
        const int conn = ::accept(listener_, nullptr, nullptr);
        if (conn < 0) return;
        std::string got;
        char buf[4096];
        // npos means that the request's length is still unknown, so the loop keeps reading until
        // the head is complete and the real total can be worked out.
        std::size_t want = std::string::npos;
        while (got.size() < want) {
            const auto n = ::recv(conn, buf, sizeof buf, 0);
            // Zero means the peer closed its side and a negative value is an error; in both cases
            // what has arrived so far is kept.
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
            const auto head_end = got.find("\r\n\r\n");
            // The search runs over everything gathered so far, since the blank line may be split
            // between two reads. The length is worked out only once.
            if (head_end != std::string::npos && want == std::string::npos) {
                const std::string head = lower(got.substr(0, head_end));
                const auto cl = head.find("\r\ncontent-length:");
                // 17 is the length of "\r\ncontent-length:", and stoul skips the space after it.
                // With the blank line found at 100 and a declared length of 25, reading goes on
                // until 100 + 4 + 25 = 129 bytes are held. Without the header the body counts as
                // empty.
                want = head_end + 4 + (cl == std::string::npos ? 0 : std::stoul(head.substr(cl + 17)));
            }
        }
        // Answering only now means the client has sent its whole request first. Closing right
        // after the send gives the client an end of stream, which is what the cut-short replies
        // rely on; MSG_NOSIGNAL turns a client that has already gone into an error code instead of
        // a SIGPIPE that would end the test program.
        received_ = got;
        ::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(conn);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    // Written by the serving thread and read only after it has been joined.
    std::string received_;
};

// Content-Length must match the body, and {"ok":true} is 11 bytes. "Connection: close" tells the
// client not to keep a connection that this one-shot server drops.
const std::string OK_REPLY =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\nConnection: close\r\n\r\n"
    "{\"ok\":true}";

struct WireCase {
    std::string name;
    std::string method;
    std::optional<json> body;
    // An empty token differs from none: it still produces an Authorization header, with nothing
    // after "Bearer ".
    std::optional<std::string> token;
    std::vector<std::string> present;  // exact byte runs in the request
    std::vector<std::string> absent;   // header names (lower case) that must not be sent
    std::string sent_body;
};
void PrintTo(const WireCase& c, std::ostream* os) { print_case(c, os); }

std::vector<WireCase> wire_cases() {
    // The members are added in an order that differs from the expected text on purpose.
    // nlohmann::json keeps object keys sorted, so they go out as app, appVersion, email.
    json sign_in;
    sign_in["email"] = "张三@例子.cn";
    sign_in["appVersion"] = "orvel1.0";
    sign_in["app"] = "商店";
    json awkward;
    awkward["z"] = json::array({1, 2.5, nullptr});
    // The value mixes characters that JSON must escape (quote, backslash, newline, control byte)
    // with ones that go out unchanged, the slash and the non-ASCII letter, which stays as raw
    // UTF-8.
    awkward["note"] = "a\"b\\c\n\x01/é";
    // Expected runs include the surrounding line breaks, so a header with extra text before or
    // after it does not match. The absent lists name headers that an HTTP library may add by
    // itself, such as Expect for a request with a body.
    return {
        {"PlainGet", "GET", std::nullopt, std::nullopt,
         {"GET /api/catalog HTTP/1.1\r\n", "\r\nAccept: application/json\r\n"},
         {"authorization", "content-type", "accept-encoding", "expect", "content-length"}, ""},
        {"GetWithToken", "GET", std::nullopt, "tok en/+=", {"\r\nAuthorization: Bearer tok en/+=\r\n"},
         {"content-type", "accept-encoding"}, ""},
        {"EmptyToken", "POST", sign_in, "",
         {"POST /api/catalog HTTP/1.1\r\n", "\r\nAuthorization: Bearer \r\n", "\r\nAccept: application/json\r\n",
          "\r\nContent-Type: application/json\r\n"},
         {"expect", "accept-encoding"}, R"({"app":"商店","appVersion":"orvel1.0","email":"张三@例子.cn"})"},
        {"EscapedBody", "POST", awkward, std::nullopt, {"\r\nContent-Type: application/json\r\n"},
         {"authorization", "expect"}, "{\"note\":\"a\\\"b\\\\c\\n\\u0001/é\",\"z\":[1,2.5,null]}"},
    };
}

class NetWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(NetWire, HeadersAndBodyAreSentExactly) {
    const WireCase& c = GetParam();
    RawOnceServer raw(OK_REPLY);
    // The extra slash must disappear in joining, or the request line would start with two slashes
    // and miss the expected run.
    ApiClient client(raw.url() + "/");
    const ApiReply reply = client.request(c.method, "/api/catalog", c.body, c.token);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, (json{{"ok", true}}));

    const std::string sent = raw.request();
    const auto head_end = sent.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << sent;
    // Adding 2 keeps the line break that ends the last header, so a run finishing in "\r\n" can
    // match there too.
    const std::string head = sent.substr(0, head_end + 2);
    for (const auto& run : c.present) EXPECT_NE(head.find(run), std::string::npos) << run << "\n" << head;
    // Anchoring the name between a line break and a colon finds it only as a header name, not
    // inside another header's value.
    for (const auto& name : c.absent)
        EXPECT_EQ(lower(head).find("\r\n" + name + ":"), std::string::npos) << name << "\n" << head;
    // Whatever follows the blank line has to equal the expected body, so a GET case also proves
    // that no stray bytes were sent.
    EXPECT_EQ(sent.substr(head_end + 4), c.sent_body);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetWire, ::testing::ValuesIn(wire_cases()),
                         CaseName());

struct RawReplyCase {
    std::string name;
    std::string reply;
    int status;
    std::string body;  // JSON text
};
void PrintTo(const RawReplyCase& c, std::ostream* os) { print_case(c, os); }

class NetRawReply : public ::testing::TestWithParam<RawReplyCase> {};

TEST_P(NetRawReply, HeadDecidesBetweenFailureAndStatus) {
    const RawReplyCase& c = GetParam();
    RawOnceServer raw(c.reply);
    ApiClient client(raw.url());
    const ApiReply reply = client.request("GET", "/api/x");
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, json::parse(c.body));
}

// The dividing line is a complete final head. Before that point the outcome is status 0, even if
// "200 OK" was already readable; an interim 1xx answer alone does not count either. After it the
// status stands and only the body is lost: 11 of 100 promised bytes give null although those 11
// would parse, and "zz" is no hexadecimal chunk size. A final answer after an interim one is read
// normally.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetRawReply,
    ::testing::Values(
        RawReplyCase{"ClosedWithoutAnswer", "", 0, CONNECT_FAILURE.dump()},
        RawReplyCase{"NotHttp", "SSH-2.0-OpenSSH\r\n\r\n", 0, CONNECT_FAILURE.dump()},
        RawReplyCase{"HeadCutShort", "HTTP/1.1 200 OK\r\nContent-Type: appl", 0, CONNECT_FAILURE.dump()},
        RawReplyCase{"InterimOnly", "HTTP/1.1 100 Continue\r\n\r\n", 0, CONNECT_FAILURE.dump()},
        RawReplyCase{"BodyCutShort",
                     "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"ok\":true}",
                     200, "null"},
        RawReplyCase{"BadChunking",
                     "HTTP/1.1 503 Busy\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{\"error\":\"x\"}\r\n0\r\n\r\n",
                     503, "null"},
        RawReplyCase{"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", 204, "null"},
        RawReplyCase{"InterimThenFinal",
                     "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 202 Accepted\r\n"
                     "Content-Length: 7\r\n\r\n{\"a\":1}",
                     202, R"({"a":1})"}),
    CaseName());
#endif

// ---------------------------------------------------------------------------------------------
// Redirects

class NetRedirect : public ::testing::Test {
protected:
    // The second server has to be running before the redirect to it is registered, because its
    // port becomes part of the stored Location.
    void SetUp() override {
        const auto end = [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"end":true})", "application/json");
        };
        other.server().Get("/end", end);
        other.start();
        // Returns a handler that owns its copy of the target, so it remains valid after SetUp has
        // returned.
        const auto redirect_to = [](std::string location) {
            return [location](const httplib::Request&, httplib::Response& res) {
                res.status = 302;
                res.set_header("Location", location);
            };
        };
        server.server().Get("/end", end);
        server.server().Get("/hop/2", redirect_to("/hop/1"));
        server.server().Get("/hop/1", redirect_to("/end"));
        server.server().Get("/start-relative", redirect_to("/end"));
        server.server().Get("/start-other", redirect_to(other.url() + "/end"));
        server.server().Get("/start-hops", redirect_to("/hop/2"));
        server.start();
    }
    // A second server on its own port acts as a different origin for redirects that leave the
    // first one.
    LoopbackServer other;
    LoopbackServer server;
};

TEST_F(NetRedirect, FourAreFollowedAndTheFifthFails) {
    struct Case {
        int hops;
        int status;
        std::size_t requests;
    };
    // With 4 hops the client makes the first request and follows four redirects, 5 requests in
    // all, and arrives. With 5 hops the fifth answer is again a redirect and is not followed, so
    // the count stays at 5 but the result is a failure. 9 hops shows that the count does not grow
    // with longer chains.
    for (const Case c : {Case{0, 200, 1}, Case{1, 200, 2}, Case{4, 200, 5}, Case{5, 0, 5}, Case{9, 0, 5}}) {
        SCOPED_TRACE("hops " + std::to_string(c.hops));
        LoopbackServer fresh;  // counts only this case's requests
        fresh.server().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const int n = std::stoi(req.matches[1]);
            if (n > 0) {
                res.status = 301;
                res.set_header("Location", "/hop/" + std::to_string(n - 1));
                // Redirect answers carry a body of their own, which must not end up in front of
                // the final JSON.
                res.set_content("moved", "text/plain");
                return;
            }
            res.set_content(R"({"arrived":true})", "application/json");
        });
        fresh.start();
        ApiClient client(fresh.url());
        const ApiReply reply = client.request("GET", "/hop/" + std::to_string(c.hops), std::nullopt, "t");
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, (c.status == 200 ? json{{"arrived", true}} : CONNECT_FAILURE));
        EXPECT_EQ(fresh.requests().size(), c.requests);
    }
}

TEST_F(NetRedirect, AuthorizationNeverReachesTheTarget) {
    for (const std::string path : {"/start-relative", "/start-other", "/start-hops"}) {
        SCOPED_TRACE(path);
        // The servers live across the loop and their logs keep growing, so the current lengths
        // mark where this path's requests begin.
        const std::size_t before_here = server.requests().size();
        const std::size_t before_other = other.requests().size();
        ApiClient client(server.url());
        const ApiReply reply = client.request("GET", path, std::nullopt, "secret");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, (json{{"end", true}}));

        auto here = server.requests();
        auto there = other.requests();
        ASSERT_GT(here.size(), before_here);
        EXPECT_EQ(here[before_here].path, path);
        EXPECT_EQ(here[before_here].header("Authorization"), "Bearer secret");
        // The first new entry is the original request, which must carry the token. Everything
        // after it on this server, plus everything new on the other, was reached by redirect. For
        // the multi-hop path that is /hop/2, /hop/1 and /end; for the cross-server path it is a
        // single request on the other server.
        std::vector<orvel::testing::SeenRequest> followed(here.begin() + static_cast<long>(before_here) + 1, here.end());
        followed.insert(followed.end(), there.begin() + static_cast<long>(before_other), there.end());
        // Without this check the loop below would pass without testing anything if no redirect had
        // been recorded.
        EXPECT_FALSE(followed.empty());
        for (const auto& seen : followed) {
            EXPECT_FALSE(seen.has_header("Authorization")) << seen.path;
            EXPECT_EQ(seen.header("Accept"), "application/json") << seen.path;
        }
    }
}

TEST_F(NetRedirect, MethodAndBodyFollowTheCustomaryRules) {
    struct Case {
        int code;
        std::string method;
        std::string body;
    };
    const std::string payload = R"({"orderId":"a1"})";
    // 301, 302 and 303 turn the POST into a GET without a body, while 307 and 308 must repeat both
    // the method and the payload.
    const Case cases[] = {{301, "GET", ""}, {302, "GET", ""}, {303, "GET", ""},
                          {307, "POST", payload}, {308, "POST", payload}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Kept here: the shared recorder fills bodies in only after answering, which races the client.
        std::mutex mutex;
        // The mutex and this list are declared ahead of the server, so they are destroyed after it
        // and its handlers never refer to dead objects.
        std::vector<std::string> bodies;
        LoopbackServer s;
        s.server().Post("/from", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            bodies.push_back(req.body);
            res.status = c.code;
            res.set_header("Location", "/to");
        });
        const auto answer = [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            bodies.push_back(req.body);
            res.set_content(json{{"method", req.method}}.dump(), "application/json");
        };
        // Both methods are accepted at the target and echoed back, so a wrong choice shows up as a
        // wrong method and not as a 404.
        s.server().Get("/to", answer);
        s.server().Post("/to", answer);
        s.start();

        ApiClient client(s.url());
        const ApiReply reply = client.request("POST", "/from", json{{"orderId", "a1"}}, "secret");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, (json{{"method", c.method}}));
        const auto seen = s.requests();
        ASSERT_EQ(seen.size(), 2u);
        // The handlers write this list on server threads, so reading it takes the same mutex.
        std::lock_guard lock(mutex);
        ASSERT_EQ(bodies.size(), 2u);
        EXPECT_EQ(bodies[0], payload);
        EXPECT_EQ(seen[1].method, c.method);
        EXPECT_EQ(bodies[1], c.body);
        // The header describes the payload, so it has to go when the body is dropped and stay when
        // the body is repeated.
        EXPECT_EQ(seen[1].has_header("Content-Type"), !c.body.empty());
        EXPECT_FALSE(seen[1].has_header("Authorization"));
    }
}

TEST_F(NetRedirect, OnlyWebSchemesAreFollowed) {
    // The non-file targets point at a port that really listens, so a refusal has to come from the
    // scheme and cannot be mistaken for an unreachable host.
    const std::string targets[] = {"ftp://127.0.0.1:" + std::to_string(other.port()) + "/end",
                                   "file:///etc/hostname", "dict://127.0.0.1:" + std::to_string(other.port()),
                                   "gopher://127.0.0.1:" + std::to_string(other.port()) + "/end"};
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        LoopbackServer s;
        s.server().Get("/start", [&target](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", target);
        });
        s.start();
        ApiClient client(s.url());
        const ApiReply reply = client.request("GET", "/start");
        EXPECT_EQ(reply.status, 0);
        EXPECT_EQ(reply.body, CONNECT_FAILURE);
        // The byte download must obey the same scheme rule as the JSON request and reports it by
        // returning nothing.
        EXPECT_TRUE(client.get_bytes(s.url() + "/start") == std::nullopt);
    }
    EXPECT_TRUE(other.requests().empty());
}

// A 3xx status is not enough to make a redirect: with no Location there is nowhere to go, so
// status and body are delivered like those of other replies.
TEST_F(NetRedirect, ThreeHundredWithoutLocationIsAnOrdinaryReply) {
    LoopbackServer s;
    s.server().Get("/multi", [](const httplib::Request&, httplib::Response& res) {
        res.status = 300;
        res.set_content(R"({"error":"choose"})", "application/json");
    });
    s.start();
    ApiClient client(s.url());
    const ApiReply reply = client.request("GET", "/multi");
    EXPECT_EQ(reply.status, 300);
    EXPECT_EQ(error_text(reply.body), "choose");
}

// ---------------------------------------------------------------------------------------------
// Size caps

// Streams `total` bytes of an unfinished JSON string in 1 MiB chunks and notes whether the
// client took them all.
void serve_stream(LoopbackServer& s, const std::string& path, std::size_t total, std::atomic<bool>& sent_all) {
    s.server().Get(path, [total, &sent_all](const httplib::Request&, httplib::Response& res) {
        // httplib calls the provider again and again with the number of bytes already written, so
        // the position needs no state of its own.
        res.set_chunked_content_provider("application/json", [total, &sent_all](std::size_t offset, httplib::DataSink& sink) {
            // Reached only when the client has taken all the bytes and the provider is asked once
            // more; a client that hangs up earlier leaves the flag false.
            if (offset >= total) {
                sent_all = true;
                sink.done();
                return true;
            }
            std::string chunk(std::min<std::size_t>(1u << 20, total - offset), 'a');
            // Only an opening quote is sent and never a closing one, so the text is invalid JSON
            // wherever it is cut.
            if (offset == 0) chunk[0] = '"';
            // The write reports false once the client has gone, and returning that ends the
            // stream.
            return sink.write(chunk.data(), chunk.size());
        });
    });
}

TEST(NetBodyCap, JsonUpToTheCapParsesAndLongerIsNull) {
    // The two quotes count towards the cap, hence the 2 subtracted here for exactly JSON_BYTES_MAX
    // bytes. Subtracting 1 in the next string makes it one byte too long.
    std::string at_cap = "\"" + std::string(JSON_BYTES_MAX - 2, 'x') + "\"";
    std::string over_cap = "\"" + std::string(JSON_BYTES_MAX - 1, 'x') + "\"";
    LoopbackServer s;
    s.server().Get("/at", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(at_cap, "application/json");
    });
    s.server().Get("/over", [&](const httplib::Request&, httplib::Response& res) {
        // An error status shows that going over the cap costs only the body and does not turn the
        // reply into a transport failure.
        res.status = 500;
        res.set_content(over_cap, "application/json");
    });
    std::atomic<bool> sent_all{false};
    serve_stream(s, "/stream", 200u << 20, sent_all);
    s.start();
    ApiClient client(s.url());

    ApiReply reply = client.request("GET", "/at");
    EXPECT_EQ(reply.status, 200);
    ASSERT_TRUE(reply.body.is_string());
    // The parsed string no longer has its quotes, so it is 2 bytes shorter than what was sent.
    EXPECT_EQ(reply.body.get_ref<const std::string&>().size(), JSON_BYTES_MAX - 2);

    reply = client.request("GET", "/over");
    EXPECT_EQ(reply.status, 500);
    EXPECT_TRUE(reply.body.is_null());

    // 200 MiB offered: the client must hang up shortly after 32 MiB rather than drain it.
    reply = client.request("GET", "/stream");
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.is_null());
    EXPECT_FALSE(sent_all);

    // The client is still usable after an aborted transfer.
    EXPECT_EQ(client.request("GET", "/at").status, 200);
}

struct BytesCase {
    std::string name;
    int status;
    std::size_t size;
    std::size_t max;
    // An empty optional means that no download is reported at all, while 0 is a successful
    // download of an empty file.
    std::optional<std::size_t> got;
};
void PrintTo(const BytesCase& c, std::ostream* os) { print_case(c, os); }

class NetGetBytes : public ::testing::TestWithParam<BytesCase> {};

// Multiplying by 7 alone would repeat every 256 bytes; the slowly growing second term shifts each
// round. Index 0 gives 0 and index 256 gives 1792 + 1, which is 1 after masking, so a lost or
// repeated block is noticed.
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return out;
}

TEST_P(NetGetBytes, ReturnsThePrefixOrNothing) {
    const BytesCase& c = GetParam();
    const std::string data = pattern(c.size);
    LoopbackServer s;
    s.server().Get("/img.png", [&](const httplib::Request&, httplib::Response& res) {
        res.status = c.status;
        res.set_content(data, "image/png");
    });
    s.server().Get("/moved.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/img.png", 302);
    });
    s.start();
    ApiClient client(s.url());

    // The same expectations hold for the direct address and for one that redirects to it,
    // including the cases where the final status is an error.
    for (const std::string path : {"/img.png", "/moved.png"}) {
        SCOPED_TRACE(path);
        const auto bytes = client.get_bytes(s.url() + path, c.max);
        // Asserted rather than expected, because the lines below read both optionals.
        ASSERT_EQ(bytes.has_value(), c.got.has_value());
        if (!bytes) continue;
        ASSERT_EQ(bytes->size(), *c.got);
        // The comparison runs over the received length only, since a capped download is shorter
        // than the data. The cast brings the possibly signed char into the same range as the
        // received byte.
        EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), data.begin(),
                               [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    }
    // The redirected request is in this log as well, so the header rules are checked on both legs.
    for (const auto& seen : s.requests()) {
        EXPECT_FALSE(seen.has_header("Authorization"));
        EXPECT_NE(seen.header("Accept"), "application/json");
    }
}

// Reaching the maximum is not an error: 9,000,000 bytes offered come back as the first 8,000,000,
// and a file of exactly 4096 bytes with that limit is returned whole. A 203 still counts as
// success, whereas 404 and 500 give nothing even though they have a body.
INSTANTIATE_TEST_SUITE_P(Cases, NetGetBytes,
                         ::testing::Values(BytesCase{"Small", 200, 1000, IMAGE_BYTES_MAX, 1000},
                                           BytesCase{"Empty", 200, 0, IMAGE_BYTES_MAX, 0},
                                           BytesCase{"ExactlyMax", 200, 4096, 4096, 4096},
                                           BytesCase{"CutAtMax", 200, 9'000'000, IMAGE_BYTES_MAX, 8'000'000},
                                           BytesCase{"NonOkBelow400", 203, 10, IMAGE_BYTES_MAX, 10},
                                           BytesCase{"NotFound", 404, 100, IMAGE_BYTES_MAX, std::nullopt},
                                           BytesCase{"ServerError", 500, 100, IMAGE_BYTES_MAX, std::nullopt}),
                         CaseName());

// A refused connection, an address without scheme or host and an unsupported scheme all end the
// same way, with no value instead of an exception.
TEST(NetGetBytesFailure, NothingWithoutAResponse) {
    ApiClient client("");
    EXPECT_EQ(client.get_bytes("http://127.0.0.1:" + std::to_string(closed_port()) + "/a.png"), std::nullopt);
    EXPECT_EQ(client.get_bytes("/relative/a.png"), std::nullopt);
    EXPECT_EQ(client.get_bytes("ftp://127.0.0.1/a.png"), std::nullopt);
}

TEST(NetGetBytesFailure, StopsReadingOnceMaxIsHeld) {
    LoopbackServer s;
    std::atomic<bool> sent_all{false};
    serve_stream(s, "/big", 200u << 20, sent_all);
    s.start();
    ApiClient client(s.url());
    // The limit of 3 MiB is far below the 200 MiB on offer. Breaking off the transfer at that
    // point must still count as success and deliver exactly 3,145,728 bytes.
    const auto bytes = client.get_bytes(s.url() + "/big", 3u << 20);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 3u << 20);
    EXPECT_FALSE(sent_all);
}

// ---------------------------------------------------------------------------------------------
// TLS

enum class Cert { CaSigned, SelfSigned };
// ServerItself is for the self-signed case, where the server's own certificate is the root to be
// added. OtherCa adds a root that did not sign this server.
enum class Trust { Nothing, TestCa, OtherCa, ServerItself };

struct TlsCase {
    std::string name;
    Cert cert;
    Trust trust;
    std::string host;
    int status;
};
void PrintTo(const TlsCase& c, std::ostream* os) { print_case(c, os); }

class NetTls : public ::testing::TestWithParam<TlsCase> {};

TEST_P(NetTls, OnlyTrustedRootsAreAccepted) {
    const TlsCase& c = GetParam();
    TempDir dir;
    // The second certificate set gets its own directory so that the two sets of files stay apart.
    std::filesystem::create_directory(dir / "other");
    const auto files = c.cert == Cert::CaSigned ? orvel::testing::make_ca_signed_server(dir.path())
                                                : orvel::testing::make_self_signed_server(dir.path());
    const auto unrelated = orvel::testing::make_ca_signed_server(dir / "other");
    LoopbackServer s(files.cert_file.string(), files.key_file.string());
    s.server().Get("/api/site", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"secure":true})", "application/json");
    });
    s.start();

    const std::string base = "https://" + c.host + ":" + std::to_string(s.port());
    ApiClient client(base);
    // ca_pem holds the root that fits the running server in both setups, so the same call covers a
    // signing authority and a self-signed certificate.
    if (c.trust == Trust::TestCa || c.trust == Trust::ServerItself) client.add_trust_anchor_for_tests(files.ca_pem);
    if (c.trust == Trust::OtherCa) client.add_trust_anchor_for_tests(unrelated.ca_pem);

    const ApiReply reply = client.request("GET", "/api/site");
    EXPECT_EQ(reply.status, c.status) << reply.failure.describe();
    // The status doubles as the success flag here: zero selects the failure body.
    EXPECT_EQ(reply.body, (c.status ? json{{"secure", true}} : CONNECT_FAILURE));
    // The byte download has to apply the same trust decision as the JSON request, for acceptance
    // as well as refusal.
    EXPECT_EQ(client.get_bytes(base + "/api/site").has_value(), c.status != 0) << client.last_failure().describe();

    // A root added to one client is that client's alone.
    ApiClient stranger(base);
    // This must fail even in the cases where the first client succeeded, which rules out a root
    // store shared by the whole process.
    EXPECT_EQ(stranger.request("GET", "/api/site").status, 0);
}

// Schannel (Windows) matches a certificate against host names only, never against an IP address.
#ifdef _WIN32
const std::string TLS_HOST = "localhost";
#else
const std::string TLS_HOST = "127.0.0.1";
#endif

// The WrongCa row shows that adding a root does not switch checking off: the chain must still lead
// to that root. The by-name row covers matching the certificate against a host name where TLS_HOST
// is an IP address.
INSTANTIATE_TEST_SUITE_P(Cases, NetTls,
                         ::testing::Values(TlsCase{"TrustedCa", Cert::CaSigned, Trust::TestCa, TLS_HOST, 200},
                                           TlsCase{"TrustedCaByName", Cert::CaSigned, Trust::TestCa, "localhost", 200},
                                           TlsCase{"UnknownCa", Cert::CaSigned, Trust::Nothing, TLS_HOST, 0},
                                           TlsCase{"WrongCa", Cert::CaSigned, Trust::OtherCa, TLS_HOST, 0},
                                           TlsCase{"SelfSigned", Cert::SelfSigned, Trust::Nothing, TLS_HOST, 0},
                                           TlsCase{"SelfSignedTrusted", Cert::SelfSigned, Trust::ServerItself,
                                                   TLS_HOST, 200}),
                         CaseName());

// ---------------------------------------------------------------------------------------------
// Connection reuse and the deadline

TEST(NetPool, OneClientReusesItsConnection) {
    std::mutex mutex;
    std::vector<int> ports;
    LoopbackServer s;
    s.server().Get(R"(/p/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            // The client's source port identifies its TCP connection, so equal ports mean that a
            // connection was reused.
            ports.push_back(req.remote_port);
        }
        if (req.path == "/p/redirect") res.set_redirect("/p/b", 302);
        else res.set_content("{}", "application/json");
    });
    s.start();
    ApiClient first(s.url());
    EXPECT_EQ(first.request("GET", "/p/a").status, 200);
    EXPECT_EQ(first.request("GET", "/p/redirect").status, 200);
    // Moving the client has to carry the open connection along, or the next request would come
    // from a new port.
    ApiClient moved(std::move(first));
    EXPECT_EQ(moved.request("GET", "/p/b").status, 200);
    // Created while the moved client still holds its connection, so this one cannot happen to be
    // given the same source port.
    ApiClient other(s.url());
    EXPECT_EQ(other.request("GET", "/p/a").status, 200);

    std::lock_guard lock(mutex);
    // Four calls produce the first four entries only because the redirect adds one: /p/a,
    // /p/redirect, the followed /p/b, then /p/b from the moved client. The fifth entry belongs to
    // the second client and must differ.
    ASSERT_EQ(ports.size(), 5u);
    EXPECT_EQ(std::count(ports.begin(), ports.end(), ports[0]), 4);
    EXPECT_NE(ports[4], ports[0]);
}

TEST(NetDeadline, SlowAnswerIsATransportFailure) {
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    LoopbackServer s;
    s.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        // The wait gives up the mutex, so the test can set the flag meanwhile, and the predicate
        // ignores spurious wake-ups. The client's own deadline must expire before these 13
        // seconds, or it would receive the late answer and the test would fail.
        wake.wait_for(lock, std::chrono::seconds(13), [&] { return released; });
        res.set_content(R"({"late":true})", "application/json");
    });
    s.start();
    ApiClient client(s.url());
    const ApiReply reply = client.request("GET", "/slow");
    {
        std::lock_guard lock(mutex);
        // Set once the client has returned, so the handler ends now and does not hold up the
        // server's shutdown for the rest of its wait.
        released = true;
    }
    wake.notify_all();
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.body, CONNECT_FAILURE);
}

}  // namespace
}  // namespace orvel
