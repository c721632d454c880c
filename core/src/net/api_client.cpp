#include "net/api_client.hpp"

#include "files/diagnostic_log.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace orvel::embedded {
extern const unsigned char ca_bundle[];
extern const std::size_t ca_bundle_size;
}  // namespace orvel::embedded

namespace orvel {
namespace {

// Deeper JSON is refused before parsing: copying or comparing a value recurses once per level.
constexpr std::size_t JSON_DEPTH_MAX = 512;

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

struct CurlStringDeleter {
    void operator()(char* s) const { curl_free(s); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Appends one header line; false when curl ran out of memory (the list is then unchanged).
bool append_header(HeaderList& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    list.release();
    list.reset(grown);
    return true;
}

// For an option that only switches a feature off, a curl built without that feature has already
// got what was asked.
bool switched_off(CURLcode code) { return code == CURLE_OK || code == CURLE_NOT_BUILT_IN; }

ApiReply connect_failure() {
    return {0, nlohmann::json{{"error", std::string(CONNECT_ERROR)}}};
}

bool iequals_prefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != prefix[i]) return false;
    }
    return true;
}

// Where a request goes: scheme, host and port (the scheme's default port filled in).
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;

    bool operator==(const Origin&) const = default;
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || !raw) return std::nullopt;
    CurlString text(raw);
    return std::string(text.get());
}

std::string lowercase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Nothing unless the URL parses with a web scheme: curl would guess "http://" for an address
// without a scheme, and the service address must name one.
std::optional<Origin> web_origin(const std::string& url) {
    UrlHandle parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = url_part(parsed.get(), CURLUPART_SCHEME, 0);
    auto host = url_part(parsed.get(), CURLUPART_HOST, 0);
    auto port = url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    Origin origin{lowercase(std::move(*scheme)), lowercase(std::move(*host)), std::move(*port)};
    if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
    return origin;
}

// A header value may not hold a line break: it would end the header and start another.
bool fits_one_header_line(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Deepest nesting of arrays and objects, stopping early once it passes limit. Brackets inside
// string literals do not count; for text that is not JSON the answer does not matter because the
// parser rejects it anyway.
bool nesting_exceeds(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace

nlohmann::json parse_body(const std::string& text) {
    if (text.empty() || nesting_exceeds(text, JSON_DEPTH_MAX)) return nullptr;
    try {
        auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (value.is_discarded()) return nullptr;
        return value;
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Schannel's status as curl words it: "SEC_E_ILLEGAL_MESSAGE (0x80090326) - …" gives the part up
// to the closing parenthesis. Other TLS libraries name no such status.
std::string tls_status_in(std::string_view detail) {
    const auto at = detail.find("SEC_");
    if (at == std::string_view::npos) return {};
    const auto close = detail.find(')', at);
    if (close == std::string_view::npos) return std::string(detail.substr(at, detail.find(' ', at) - at));
    return std::string(detail.substr(at, close + 1 - at));
}

// The codes of a connection that broke before it carried a request: refused, reset or cut during
// the TLS handshake, or a write that never got through. Whether any request byte was written is
// checked apart (CURLINFO_REQUEST_SIZE); a certificate that is not trusted is not worth a retry.
bool connection_code(CURLcode code) {
    return code == CURLE_COULDNT_CONNECT || code == CURLE_SSL_CONNECT_ERROR || code == CURLE_SEND_ERROR ||
           code == CURLE_RECV_ERROR;
}

// The path of a URL without its query, for the log; the query may carry something private.
std::string loggable_path(const std::string& url) {
    UrlHandle parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "(unusable address)";
    return url_part(parsed.get(), CURLUPART_PATH, 0).value_or("/");
}

}  // namespace

std::string TransportFailure::describe() const {
    std::string text;
    if (curl_code != 0) {
        text = "curl " + std::to_string(curl_code) + " (" + curl_easy_strerror(static_cast<CURLcode>(curl_code)) + ")";
        if (!detail.empty()) text += ": " + detail;
    } else {
        text = detail.empty() ? std::string("not sent") : detail;
    }
    if (os_error != 0) text += "; os error " + std::to_string(os_error);
    if (!tls_status.empty()) text += "; tls " + tls_status;
    text += "; " + std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts");
    return text;
}

ApiReply parsed(const ApiTextReply& reply) {
    if (reply.status == 0) {
        ApiReply failed = connect_failure();
        failed.failure = reply.failure;
        return failed;
    }
    return ApiReply{reply.status, parse_body(reply.body), {}};
}


struct ApiClient::Agent {
    EasyHandle easy{curl_easy_init()};

    // One request as it travels from hop to hop.
    struct Exchange {
        std::string url;
        std::string method;           // "GET", "POST", or any other verb sent as-is
        std::optional<std::string> payload;
        // Header lists are borrowed. Followed hops never carry Authorization, and drop
        // Content-Type once the body is dropped.
        const curl_slist* first_headers = nullptr;
        const curl_slist* later_body_headers = nullptr;
        const curl_slist* later_bare_headers = nullptr;
        std::size_t body_max = 0;
        bool cut_at_max = false;      // true: keep body_max bytes and finish; false: body unreadable
        std::string_view roots;       // PEM roots to trust, borrowed
    };

    struct Outcome {
        bool responded = false;       // a final response head arrived
        std::uint16_t status = 0;
        bool body_complete = false;   // the whole body (or the wanted prefix) is held
        bool cut = false;             // the body stopped at body_max
        bool too_long = false;        // the body passed body_max and was not read (cut_at_max false)
        std::string body;
        std::string etag;
        std::string last_modified;
        std::string cache_control;
        TransportFailure failure;     // why no response came
        std::optional<TransportFailure> retried;  // the first try's failure, when a second was made
    };

    // Per-hop transfer state handed to the curl callbacks.
    struct Hop {
        bool head_done = false;
        bool location_seen = false;
        bool redirecting = false;
        long code = 0;
        std::string body;
        std::size_t body_max = 0;
        bool cut_at_max = false;
        bool cut = false;
        bool too_long = false;
        CURL* easy = nullptr;
        std::string etag;
        std::string last_modified;
        std::string cache_control;
    };

    // The value of a header line, without the name, the colon and surrounding blanks.
    static std::string header_value(std::string_view line, std::size_t name_length) {
        std::string_view value = line.substr(name_length);
        const auto first = value.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) return {};
        const auto last = value.find_last_not_of(" \t\r\n");
        return std::string(value.substr(first, last + 1 - first));
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto* hop = static_cast<Hop*>(user);
        const std::size_t n = size * count;
        std::string_view line(data, n);
        if (iequals_prefix(line, "http/")) {
            // A new response head (an interim 1xx answer may come first).
            hop->head_done = false;
            hop->location_seen = false;
            hop->redirecting = false;
            hop->etag.clear();
            hop->last_modified.clear();
            hop->cache_control.clear();
        } else if (iequals_prefix(line, "etag:")) {
            hop->etag = header_value(line, 5);
        } else if (iequals_prefix(line, "last-modified:")) {
            hop->last_modified = header_value(line, 14);
        } else if (iequals_prefix(line, "cache-control:")) {
            const std::string value = header_value(line, 14);
            if (!hop->cache_control.empty() && !value.empty()) hop->cache_control += ',';
            hop->cache_control += value;
        } else if (iequals_prefix(line, "location:")) {
            std::string_view value = line.substr(9);
            hop->location_seen = value.find_first_not_of(" \t\r\n") != std::string_view::npos;
        } else if (!hop->head_done && (line == "\r\n" || line == "\n")) {
            long code = 0;
            curl_easy_getinfo(hop->easy, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200) {
                hop->head_done = true;
                hop->code = code;
                // 304 answers a conditional request; it leads nowhere even when it names a Location.
                hop->redirecting = code >= 300 && code < 400 && code != 304 && hop->location_seen;
            }
        }
        return n;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto* hop = static_cast<Hop*>(user);
        const std::size_t n = size * count;
        // The body of a redirect answer is never used; drop it rather than hold it.
        if (hop->redirecting) return n;
        if (hop->body.empty()) {
            // A declared length is held once instead of through repeated doubling, which would
            // peak at three times the body (old and new buffer) for a large catalogue.
            curl_off_t declared = -1;
            if (curl_easy_getinfo(hop->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK && declared > 0)
                hop->body.reserve(static_cast<std::size_t>(std::min<curl_off_t>(declared, static_cast<curl_off_t>(hop->body_max))));
        }
        const std::size_t room = hop->body_max - hop->body.size();
        if (n <= room) {
            hop->body.append(data, n);
            if (hop->cut_at_max && hop->body.size() == hop->body_max && n > 0) {
                // Everything wanted is held: stop reading instead of draining the rest.
                hop->cut = true;
                return CURL_WRITEFUNC_ERROR;
            }
            return n;
        }
        // Too long: either keep the wanted prefix, or give up on a body that would be unreadable anyway.
        if (hop->cut_at_max) {
            hop->body.append(data, room);
            hop->cut = true;
        } else {
            hop->too_long = true;
        }
        return CURL_WRITEFUNC_ERROR;
    }

    // Settings shared by every hop of every request.
    bool configure(const std::string& url, std::string_view pem, long timeout_ms, const TransferLimits& limits,
                   bool fresh, Hop& hop) {
        CURL* h = easy.get();
        curl_easy_reset(h);  // keeps live connections and caches: the pool survives
        curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_NOCOPY};
        error_buffer[0] = '\0';
        bool ok = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms) == CURLE_OK;
        if (limits.connect.count() > 0) {
            const long connect_ms = std::min<long>(timeout_ms, static_cast<long>(limits.connect.count()));
            ok = ok && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_ms) == CURLE_OK;
        }
        if (limits.stall_bytes_per_second > 0) {
            // curl counts the stall in whole seconds; anything shorter than one is one.
            const long stall_s = std::max<long>(1, static_cast<long>((limits.stall_time.count() + 999) / 1000));
            ok = ok && curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.stall_bytes_per_second) == CURLE_OK;
            ok = ok && curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall_s) == CURLE_OK;
        }
        ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
        // Without these Debian's curl would also trust the system store. A curl built without
        // such a store (Schannel has no CA folder) answers "not built in": nothing to switch off.
        ok = ok && switched_off(curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<char*>(nullptr)));
        ok = ok && switched_off(curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr)));
        // Schannel asks the certificate's revocation server; one that cannot be reached (offline,
        // firewalled, or a certificate that names none) must not fail every request. Other TLS
        // back ends ignore the flag.
        ok = ok && curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT)) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Agent::on_header) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Agent::on_body) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop) == CURLE_OK;
        return ok;
    }

    static bool set_method(CURL* h, const std::string& method, const std::optional<std::string>& payload) {
        bool ok = true;
        if (payload) {
            ok = curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK;
            ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                        static_cast<curl_off_t>(payload->size())) == CURLE_OK;
            ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload->data()) == CURLE_OK;
            if (method != "POST") ok = ok && curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
        } else if (method == "POST") {
            ok = curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK;
            ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0}) == CURLE_OK;
            ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDS, "") == CURLE_OK;
        } else {
            ok = curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
            if (method != "GET") ok = ok && curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
        }
        return ok;
    }

    // What curl said about the try that just failed.
    TransportFailure failure_of(CURLcode rc, int attempts) {
        TransportFailure f;
        f.curl_code = static_cast<int>(rc);
        f.detail.assign(error_buffer, strnlen(error_buffer, sizeof error_buffer));
        curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &f.os_error);
        f.tls_status = tls_status_in(f.detail);
        f.attempts = attempts;
        return f;
    }

    // True when the failed try cannot have delivered any byte of the request: the connection broke
    // before curl handed the request to it.
    bool nothing_was_sent(CURLcode rc) {
        if (!connection_code(rc)) return false;
        curl_off_t sent = -1;
        long request_bytes = -1;
        if (curl_easy_getinfo(easy.get(), CURLINFO_REQUEST_SIZE, &request_bytes) != CURLE_OK) return false;
        if (curl_easy_getinfo(easy.get(), CURLINFO_SIZE_UPLOAD_T, &sent) != CURLE_OK) return false;
        return request_bytes == 0 && sent == 0;
    }

    // Runs one request under the overall deadline, following redirects by hand so that no
    // credential ever reaches a redirect target.
    Outcome run(Exchange ex, const TransferLimits& limits) {
        Outcome out;
        if (!easy) {
            out.failure.detail = "no transfer handle";
            return out;
        }
        const auto deadline = std::chrono::steady_clock::now() + limits.overall;
        const curl_slist* headers = ex.first_headers;
        int attempts = 0;
        bool fresh = false;
        // Every redirect answer uses up one of the allowed answers; running out is a failure.
        for (int answer = 1; answer <= REDIRECT_LIMIT;) {
            const std::optional<Origin> origin = web_origin(ex.url);
            if (!origin) {
                out.failure.detail = "address not usable (no http or https URL)";
                return out;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                out.failure.detail = "deadline reached";
                return out;
            }

            Hop hop;
            hop.easy = easy.get();
            hop.body_max = ex.body_max;
            hop.cut_at_max = ex.cut_at_max;
            CURL* h = easy.get();
            // curl sends a request again, unasked, when a connection it took from the pool gives no
            // answer at all: it takes the silence for a link the server had dropped while idle. A
            // server that read the request and then failed may have acted on it, so every hop that
            // is not a plain GET (a body, or a verb that changes something) takes a connection of
            // its own, where curl never tries twice. Only redirected POSTs pay a handshake for it:
            // a task's first request opens a connection anyway.
            const bool changes_something = ex.payload.has_value() || ex.method != "GET";
            if (!configure(ex.url, ex.roots, static_cast<long>(left.count()), limits, fresh || changes_something, hop) ||
                !set_method(h, ex.method, ex.payload) || curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers) != CURLE_OK) {
                out.failure.detail = "transfer could not be set up";
                return out;
            }

            ++attempts;
            const CURLcode rc = curl_easy_perform(h);
            if (!hop.head_done) {
                out.failure = failure_of(rc, attempts);
                // One more try, on a connection of its own, only where the server cannot have seen
                // the request: a second order or payment report must never come of it.
                if (!out.retried && nothing_was_sent(rc)) {
                    out.retried = out.failure;
                    fresh = true;
                    continue;
                }
                return out;
            }
            fresh = false;

            if (hop.redirecting) {
                ++answer;
                if (rc != CURLE_OK) {  // the redirect answer itself did not arrive whole
                    out.failure = failure_of(rc, attempts);
                    return out;
                }
                char* target = nullptr;
                if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target) {
                    out.failure.detail = "redirect without a usable target";
                    return out;
                }
                ex.url = target;
                // The HTTP client's customary rewrite: these answers turn a POST into a bodiless GET.
                if ((hop.code == 301 || hop.code == 302 || hop.code == 303) && ex.method == "POST") {
                    ex.method = "GET";
                    ex.payload.reset();
                }
                // The body may hold a password: it goes back only where it was first sent, and no
                // hop leaves TLS for plain HTTP.
                const std::optional<Origin> next = web_origin(ex.url);
                out.failure.detail = "redirect refused (another origin for a body, or https to http)";
                if (!next) return out;
                if (origin->scheme == "https" && next->scheme == "http") return out;
                if (ex.payload && *next != *origin) return out;
                out.failure = {};
                headers = ex.payload ? ex.later_body_headers : ex.later_bare_headers;
                continue;
            }

            out.responded = true;
            out.status = static_cast<std::uint16_t>(std::clamp<long>(hop.code, 0, 65535));
            out.body_complete = rc == CURLE_OK || hop.cut;
            out.cut = hop.cut;
            out.too_long = hop.too_long;
            if (out.body_complete) out.body = std::move(hop.body);
            out.etag = std::move(hop.etag);
            out.last_modified = std::move(hop.last_modified);
            out.cache_control = std::move(hop.cache_control);
            return out;
        }
        out.failure.detail = "too many redirects";
        out.failure.attempts = attempts;
        return out;
    }

    char error_buffer[CURL_ERROR_SIZE] = {};
};

ApiClient::ApiClient(std::string base, std::shared_ptr<DiagnosticLog> log, TransferLimits limits)
    : base_(std::move(base)), limits_(limits), agent_(std::make_unique<Agent>()), log_(std::move(log)) {}
ApiClient::~ApiClient() = default;
ApiClient::ApiClient(ApiClient&&) noexcept = default;
ApiClient& ApiClient::operator=(ApiClient&&) noexcept = default;

ApiReply ApiClient::request(std::string_view method, std::string_view path,
                            const std::optional<nlohmann::json>& body,
                            const std::optional<std::string>& token) {
    return parsed(request_text(method, path, body, token));
}

ApiTextReply ApiClient::request_text(std::string_view method, std::string_view path,
                                     const std::optional<nlohmann::json>& body,
                                     const std::optional<std::string>& token) {
    try {
        if (!agent_) return {};
        Agent::Exchange ex;
        ex.url = join_url(base_, path);
        const std::string url = ex.url;
        ex.method = std::string(method);
        ex.body_max = JSON_BYTES_MAX;
        ex.roots = roots();
        if (body) {
            // Replace rather than throw on invalid UTF-8 handed in by a caller.
            ex.payload = body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }

        // Three lists: the first hop, later hops still sending the body, later hops without it.
        HeaderList first, later_with_body, later_bare;
        const std::string accept = "Accept: application/json";
        const std::string content_type = "Content-Type: application/json";
        const std::string no_expect = "Expect:";
        bool ok = append_header(first, accept) && append_header(later_with_body, accept) &&
                  append_header(later_bare, accept);
        if (token) {
            if (!fits_one_header_line(*token)) {
                ApiTextReply refused;
                refused.failure.detail = "token holds a line break; not sent";
                record_outcome(method, url, std::nullopt, refused);
                return refused;
            }
            ok = ok && append_header(first, "Authorization: Bearer " + *token);
        }
        if (ex.payload) {
            ok = ok && append_header(first, content_type) && append_header(first, no_expect) &&
                 append_header(later_with_body, content_type) && append_header(later_with_body, no_expect);
        }
        if (!ok) return {};
        ex.first_headers = first.get();
        ex.later_body_headers = later_with_body.get();
        ex.later_bare_headers = later_bare.get();

        Agent::Outcome out = agent_->run(std::move(ex), limits_);
        ApiTextReply reply;
        if (out.responded) {
            reply.status = out.status;
            if (out.body_complete) reply.body = std::move(out.body);
        } else {
            reply.failure = std::move(out.failure);
        }
        record_outcome(method, url, out.retried, reply);
        return reply;
    } catch (...) {
        return {};
    }
}

std::optional<std::vector<std::uint8_t>> ApiClient::get_bytes(const std::string& url, std::size_t max_bytes) {
    FetchReply reply = fetch(url, Validators{}, max_bytes);
    if (reply.status == 0 || reply.status >= 400 || !reply.complete) return std::nullopt;
    return std::move(reply.body);
}

FetchReply ApiClient::fetch(const std::string& url, const Validators& validators, std::size_t max_bytes) {
    return fetch_get(url, validators, max_bytes, /*json=*/false);
}

FetchReply ApiClient::fetch_document(std::string_view path, const Validators& validators) {
    return fetch_get(join_url(base_, path), validators, JSON_BYTES_MAX, /*json=*/true);
}

FetchReply ApiClient::fetch_get(const std::string& url, const Validators& validators, std::size_t max_bytes, bool json) {
    try {
        if (!agent_) return {};
        Agent::Exchange ex;
        ex.url = url;
        ex.method = "GET";
        ex.body_max = max_bytes;
        // A picture cut at the cap is still handed on (it fails to decode); a document that long
        // is not read at all.
        ex.cut_at_max = !json;
        ex.roots = roots();
        // A validator is the server's own text, stored on disk: one holding a line break is not sent.
        HeaderList headers;
        if (json && !append_header(headers, "Accept: application/json")) return {};
        if (!validators.etag.empty() && fits_one_header_line(validators.etag)) {
            if (!append_header(headers, "If-None-Match: " + validators.etag)) return {};
        } else if (!validators.last_modified.empty() && fits_one_header_line(validators.last_modified)) {
            if (!append_header(headers, "If-Modified-Since: " + validators.last_modified)) return {};
        }
        ex.first_headers = headers.get();
        ex.later_bare_headers = headers.get();
        ex.later_body_headers = headers.get();
        Agent::Outcome out = agent_->run(std::move(ex), limits_);
        ApiTextReply seen;
        seen.status = out.responded ? out.status : 0;
        seen.failure = std::move(out.failure);
        record_outcome("GET", url, out.retried, seen);
        FetchReply reply;
        if (!out.responded) return reply;
        reply.status = out.status;
        reply.complete = out.body_complete;
        reply.cut = out.cut;
        reply.too_long = out.too_long;
        if (out.body_complete) reply.body.assign(out.body.begin(), out.body.end());
        reply.etag = std::move(out.etag);
        reply.last_modified = std::move(out.last_modified);
        reply.cache_control = std::move(out.cache_control);
        return reply;
    } catch (...) {
        return {};
    }
}

void ApiClient::record_outcome(std::string_view method, const std::string& url,
                               const std::optional<TransportFailure>& retried,
                               const ApiTextReply& reply) {
    last_failure_ = reply.status == 0 ? reply.failure : TransportFailure{};
    if (!log_ || (!retried && reply.status != 0)) return;
    std::string line(method);
    line += ' ';
    line += loggable_path(url);
    if (retried) {
        line += ": no connection (" + retried->describe() + "); tried again: ";
        line += reply.status != 0 ? "answered " + std::to_string(reply.status)
                                  : "no response (" + reply.failure.describe() + ")";
    } else {
        line += ": no response (" + reply.failure.describe() + ")";
    }
    log_->write(line);
}

std::string_view ApiClient::builtin_roots() {
    return {reinterpret_cast<const char*>(embedded::ca_bundle), embedded::ca_bundle_size};
}

std::string_view ApiClient::roots() const {
    if (!test_roots_.empty()) return test_roots_;
    return builtin_roots();
}

std::string error_text(const nlohmann::json& body) {
    if (body.is_object()) {
        auto it = body.find("error");
        if (it != body.end() && it->is_string()) return it->get<std::string>();
    }
    return std::string(REQUEST_FAILED);
}

std::string join_url(std::string_view base, std::string_view path) {
    const auto end = base.find_last_not_of('/');
    std::string url(end == std::string_view::npos ? std::string_view() : base.substr(0, end + 1));
    url += path;
    return url;
}

std::string origin_of(const std::string& url) {
    const std::optional<Origin> origin = web_origin(url);
    if (!origin) return {};
    return origin->scheme + "://" + origin->host + ":" + origin->port;
}

std::string escape_path_segment(std::string_view segment) {
    if (segment.empty()) return {};
    if (segment.size() <= static_cast<std::size_t>(INT_MAX)) {
        CurlString escaped(curl_easy_escape(nullptr, segment.data(), static_cast<int>(segment.size())));
        if (escaped) return escaped.get();
    }
    // curl could not help (out of memory or a giant input): the same rule by hand.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : segment) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace orvel
