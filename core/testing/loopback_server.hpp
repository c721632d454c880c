// A real HTTP server on 127.0.0.1 for tests, on a free port, served from a thread of its own.
#pragma once
#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvel::testing {

// One request as the server saw it.
struct SeenRequest {
    std::string method;
    std::string path;
    std::string body;
    httplib::Headers headers;

    bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class LoopbackServer {
public:
    // Plain HTTP.
    LoopbackServer();
    // HTTPS with the given PEM files.
    LoopbackServer(const std::string& cert_file, const std::string& key_file);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Register routes before start(), or any time on the underlying server.
    httplib::Server& server() { return *server_; }
    void start();
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https).
    std::string url() const;

    // Every request that reached the server, in order, recorded as soon as it is routed (so a held-back
    // request counts); its body is filled in before the answer is sent.
    std::vector<SeenRequest> requests() const;
    std::size_t count(const std::string& path) const;

private:
    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
    std::vector<std::pair<const httplib::Request*, std::size_t>> in_flight_;
};

}  // namespace orvel::testing
