// The demo service's routes on a server of the test's own, and the requests tests send it.
#pragma once
#include "service.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace orvel::demo::test_support {

using nlohmann::json;

struct Reply {
    // Stays 0 when no HTTP response arrived, so a check for a real status fails cleanly.
    int status = 0;
    json body;  // null when the reply is not JSON
    std::string raw;
    std::string content_type;
};

// The routes mounted on a server of the test's own, on a free loopback port.
class RunningServer {
public:
    // Binding comes before the thread starts, so the port is known when the constructor returns.
    // If binding fails, no thread is started and port_ stays at zero or below, which start() turns
    // into a test failure.
    explicit RunningServer(DemoService& service) {
        service.mount(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) return;
        // listen_after_bind blocks until the server stops, so it needs its own thread. The wait
        // after it lets a test send its first request at once.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes the listening call return and only then can the join finish. The thread is not
    // joinable when binding failed; a joinable one left unjoined would end the process.
    ~RunningServer() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    // The listening thread holds this, so the object must stay at one address.
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// A fresh folder for state files, removed with its content.
class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp overwrites the six X characters in place, which is why the pattern is a writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "orvel-demo-XXXXXX").string();
        // On failure path_ stays empty; tests assert on that before they use the folder.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class DemoServiceTest : public ::testing::Test {
protected:
    // Drawing every picture takes seconds, so only the test that fetches them asks for them.
    void start(ServiceOptions options = {}, PictureSet pictures = {}) {
        // Unless a test brings its own clock, the service reads fake_ms_, and time stands still
        // until advance() moves it.
        if (!options.clock) {
            options.clock = [this] {
                return std::chrono::system_clock::time_point(std::chrono::milliseconds(fake_ms_.load()));
            };
        }
        // A second start in one test needs server_.reset() first: this assignment destroys the old
        // service, and a running server would still hold routes into it.
        service_ = std::make_unique<DemoService>(std::move(options), std::move(pictures));
        server_ = std::make_unique<RunningServer>(*service_);
        // A failed assertion leaves start() only; the test body that called it carries on.
        ASSERT_GT(server_->port(), 0);
    }

    void advance(std::chrono::milliseconds by) { fake_ms_ += by.count(); }

    Reply send(const std::string& method, const std::string& path, const std::string& body,
               const std::optional<std::string>& token) {
        httplib::Client client("127.0.0.1", server_->port());
        httplib::Headers headers;
        // No token means no header at all, while an empty token still sends the header with
        // nothing after the scheme. The token tests use both.
        if (token) headers.emplace("Authorization", "Bearer " + *token);
        auto res = method == "GET" ? client.Get(path, headers) : client.Post(path, headers, body, "application/json");
        Reply out;
        if (!res) return out;
        out.status = res->status;
        out.raw = res->body;
        out.content_type = res->get_header_value("Content-Type");
        // Parsing with exceptions off yields a discarded value for bodies such as PNG data. It
        // becomes null here, and the bytes stay available in raw.
        out.body = json::parse(res->body, nullptr, false);
        if (out.body.is_discarded()) out.body = nullptr;
        return out;
    }
    Reply post(const std::string& path, const json& body, const std::optional<std::string>& token = std::nullopt) {
        return send("POST", path, body.dump(), token);
    }
    Reply get(const std::string& path, const std::optional<std::string>& token = std::nullopt) {
        return send("GET", path, "", token);
    }

    // Registers and then signs in, returning the token from the second reply, or an empty string
    // if that reply has none.
    std::string sign_up(const std::string& email, const std::string& password = "secret1") {
        Reply reg = post("/api/register", {{"app", ""}, {"email", email}, {"password", password}});
        EXPECT_EQ(reg.status, 200) << reg.raw;
        Reply login = post("/api/login", {{"app", ""}, {"appVersion", "orvel1.0"}, {"email", email},
                                          {"password", password}, {"platform", "win32"}});
        EXPECT_EQ(login.status, 200) << login.raw;
        return login.body.value("token", "");
    }

    // Returns the whole reply body, so callers pick out "order" or "qr" themselves. The default
    // plan is one with a fixed price.
    json order(const std::string& token, const std::string& app = "inkpad", const std::string& plan = "inkpad-month") {
        Reply r = post("/api/order", {{"app", app}, {"plan", plan}}, token);
        EXPECT_EQ(r.status, 200) << r.raw;
        return r.body;
    }

    std::string status_of(const std::string& id, const std::string& token) {
        Reply r = get("/api/order/" + id, token);
        EXPECT_EQ(r.status, 200) << r.raw;
        return r.body["order"].value("status", "");
    }

    // Sends request bytes as they are on a new connection and returns all that comes back until
    // the server closes it (or 3 s pass).
    std::string raw_exchange(const std::string& request) {
        // A plain socket is used because an HTTP client would add headers of its own, such as
        // Content-Length.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return {};
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(server_->port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval timeout{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string out;
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal that
        // would kill the test process. A failed or partial send returns an empty string.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buf[4096];
            // recv gives 0 when the server closes and -1 on an error or timeout; both end the loop
            // with what was read so far.
            for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return out;
    }

    static bool has_error_text(const Reply& r) {
        return r.body.is_object() && r.body.contains("error") && r.body["error"].is_string() &&
               !r.body["error"].get<std::string>().empty();
    }

    // Atomic because the test thread moves it while server threads read it. It is declared before
    // the service so that it outlives the clock that refers to it. The damaged-file tests expect
    // file names derived from this start value.
    std::atomic<std::int64_t> fake_ms_{1'700'000'000'000};
    std::unique_ptr<DemoService> service_;
    std::unique_ptr<RunningServer> server_;  // declared last: stops before the service goes
};

}  // namespace orvel::demo::test_support
