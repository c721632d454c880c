// The one HTTP client of the program: a service address, fixed connection settings and a request
// routine that always answers with a status and a JSON body (status 0 when no response came).
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvel {

// The error carried by every transport failure.
inline constexpr std::string_view CONNECT_ERROR = "连不上服务器(检查网络或服务器地址)";
// The error text when a reply body carries no usable `error` string.
inline constexpr std::string_view REQUEST_FAILED = "请求失败";
// Client tag sent with the sign-in request.
inline constexpr std::string_view APP_VERSION = "orvel1.0";

// Whole-request deadline: resolving, connecting, TLS, redirects and the body.
inline constexpr std::chrono::seconds REQUEST_DEADLINE{12};
// Image downloads stop reading after this many bytes (decimal, not MiB).
inline constexpr std::size_t IMAGE_BYTES_MAX = 8'000'000;
// A JSON reply longer than this is treated as unreadable, so a hostile address cannot exhaust memory.
inline constexpr std::size_t JSON_BYTES_MAX = 32u * 1024u * 1024u;
// Redirect answers allowed per request: the last one is a failure, so one fewer is followed.
inline constexpr int REDIRECT_LIMIT = 5;

// When a request gives up. Account and order requests keep one short deadline: the user waits for
// them. Pictures and the catalogue may take minutes on a slow link and still arrive, so they end
// only when the link has stalled (or never connected), with a generous outer limit.
struct TransferLimits {
    std::chrono::milliseconds overall{REQUEST_DEADLINE};
    std::chrono::milliseconds connect{0};  // resolving, connecting and TLS; 0: only the overall limit
    long stall_bytes_per_second = 0;        // slower than this for stall_time ends the transfer; 0: never
    std::chrono::milliseconds stall_time{0};
};

// The deadline of the requests a user waits for.
inline constexpr TransferLimits REQUEST_LIMITS{};
// Downloads: a 300 KB picture at 20 KB/s arrives, a link that moves under 1 KB/s for 20 s or
// connects to nothing within 12 s has stalled, and nothing runs longer than ten minutes.
inline constexpr TransferLimits DOWNLOAD_LIMITS{std::chrono::minutes(10), std::chrono::seconds(12), 1024,
                                                std::chrono::seconds(20)};

// Why no response came, in the transport's own words: for the diagnostic log and for test failure
// messages, never for the user (who sees CONNECT_ERROR whatever the cause).
struct TransportFailure {
    int curl_code = 0;       // CURLcode of the last try; 0 when the request stopped before curl ran
    std::string detail;      // curl's error buffer, or what stopped the request before curl
    long os_error = 0;       // the socket error curl saw (errno, or a WSA code on Windows); 0 when none
    std::string tls_status;  // the TLS library's status where curl names one ("SEC_E_… (0x8009…)")
    int attempts = 0;        // connections tried for this request

    // One line: "curl 35 (SSL connect error): <detail>; os error 104; tls …; 2 attempts".
    std::string describe() const;
};

struct ApiReply {
    std::uint16_t status = 0;  // HTTP status of the final response; 0 when none was obtained
    nlohmann::json body;       // parsed body; null when empty, not JSON or too long
    TransportFailure failure;  // why, when status is 0
};

// A reply whose body is left as text, for bodies read straight into records.
struct ApiTextReply {
    std::uint16_t status = 0;
    std::string body;  // empty when none came, or it broke off or was too long
    TransportFailure failure;  // why, when status is 0
};

// What a cached copy of a resource knows about its version, for a conditional GET.
struct Validators {
    std::string etag;           // sent as If-None-Match when not empty
    std::string last_modified;  // sent as If-Modified-Since when there is no etag
};

// A GET's answer with the headers a cache needs. The body is whole, or cut at the byte cap (`cut`),
// or empty with `complete` false when it broke off.
struct FetchReply {
    std::uint16_t status = 0;  // 0: no response
    bool complete = false;
    bool cut = false;
    bool too_long = false;  // longer than the document limit: not read, but no fault of the link
    std::vector<std::uint8_t> body;
    std::string etag;
    std::string last_modified;
    std::string cache_control;  // every Cache-Control line, joined by ","
};

// The reply as `request` gives it: the body parsed (null when empty, not JSON or nested too deep),
// or the transport failure when no response came.
ApiReply parsed(const ApiTextReply& reply);

// A reply body as JSON: null when empty, not JSON or nested too deep to copy safely.
nlohmann::json parse_body(const std::string& text);

class DiagnosticLog;

class ApiClient {
public:
    // Transport failures are written to `log` when one is given (method, path without the query and
    // curl's reason; never a token, body or header value).
    explicit ApiClient(std::string base, std::shared_ptr<DiagnosticLog> log = nullptr,
                       TransferLimits limits = REQUEST_LIMITS);
    ~ApiClient();
    ApiClient(ApiClient&&) noexcept;
    ApiClient& operator=(ApiClient&&) noexcept;
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    const std::string& base() const { return base_; }
    std::string_view app_version() const { return APP_VERSION; }

    // A connection that failed before any byte of the request was written (refused, reset or cut
    // during the TLS handshake) is tried once more on a fresh connection within the same deadline;
    // a request that may have reached the server is never sent twice. Every hop of a request that
    // is not a plain GET travels on a connection of its own, never on one kept from an earlier
    // exchange, so the transport does not send it twice either.
    //
    // method is "GET" or "POST"; path starts with "/" and is appended to the base unchanged.
    // A present token, even an empty one, is sent as "Authorization: Bearer <token>"; a token
    // holding a line break fails the request unsent. Redirects never carry the token, re-send a
    // body only to the origin (scheme, host, port) it was sent to, and never lead from https to
    // http: such a redirect fails like a transport error.
    ApiReply request(std::string_view method, std::string_view path,
                     const std::optional<nlohmann::json>& body = std::nullopt,
                     const std::optional<std::string>& token = std::nullopt);

    // The same request, with the body handed back unparsed.
    ApiTextReply request_text(std::string_view method, std::string_view path,
                              const std::optional<nlohmann::json>& body = std::nullopt,
                              const std::optional<std::string>& token = std::nullopt);

    // Plain GET of an absolute URL with none of the service headers. Nothing when no response came
    // or the status is 400 or higher; a body longer than max_bytes is cut off at max_bytes. A body
    // that breaks off early (connection lost, deadline) also gives nothing rather than a fragment.
    std::optional<std::vector<std::uint8_t>> get_bytes(const std::string& url,
                                                       std::size_t max_bytes = IMAGE_BYTES_MAX);

    // The same GET, conditional when validators are given, answering with status, cache headers and
    // body: a 304 comes back as it is, and a body is never a fragment (complete is false instead).
    // The validators are sent on every hop; like get_bytes, no Authorization is ever sent.
    FetchReply fetch(const std::string& url, const Validators& validators, std::size_t max_bytes = IMAGE_BYTES_MAX);

    // A service document (the path appended to the base, as `request` does) by the same rules,
    // asking for JSON: no Authorization, a conditional GET when validators are given, and a body
    // longer than JSON_BYTES_MAX not read (complete is false).
    FetchReply fetch_document(std::string_view path, const Validators& validators);

    // Why the last request got no response (empty when it got one): get_bytes gives no reason of its
    // own, and test failure messages want it.
    const TransportFailure& last_failure() const { return last_failure_; }

    // Tests only: trust one more root (PEM) next to the built-in bundle, so the TLS path can be
    // exercised against a loopback server. Defined in core/testing, which only test programs link:
    // the shipped client holds no code that could widen its trust.
    void add_trust_anchor_for_tests(std::string pem);

    // The roots compiled into the program (PEM).
    static std::string_view builtin_roots();

private:
    struct Agent;
    std::string_view roots() const;

    FetchReply fetch_get(const std::string& url, const Validators& validators, std::size_t max_bytes, bool json);

    // Keeps last_failure() and writes a failed or retried request to the log.
    void record_outcome(std::string_view method, const std::string& url, const std::optional<TransportFailure>& retried,
                        const ApiTextReply& reply);

    std::string base_;
    TransferLimits limits_;
    std::unique_ptr<Agent> agent_;
    std::shared_ptr<DiagnosticLog> log_;
    TransportFailure last_failure_;
    // Empty unless a test added a root: then the built-in roots followed by the test roots.
    std::string test_roots_;
};

// The user-visible text of a reply body: its string `error` member, else "请求失败".
std::string error_text(const nlohmann::json& body);

// base with every trailing "/" removed, followed by path.
std::string join_url(std::string_view base, std::string_view path);

// "scheme://host:port" of an http(s) URL, lower case with the default port filled in; empty for
// anything else. Requests to one origin share a link, so one answering says the link is back.
std::string origin_of(const std::string& url);

// Percent-encodes every byte outside the unreserved URL characters (A-Z a-z 0-9 - . _ ~).
std::string escape_path_segment(std::string_view segment);

}  // namespace orvel
