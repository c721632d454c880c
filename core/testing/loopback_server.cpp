/*
 * Runs an HTTP or HTTPS server on its own thread and logs what it receives. One hook appends an
 * entry to seen_ before routing, a second completes it afterwards, and in_flight_ links the two by
 * the request's address. mutex_ guards both lists, because the hooks run on server threads while a
 * test reads.
 */
#include "loopback_server.hpp"

#include <chrono>
#include <stdexcept>

namespace orvel::testing {

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}

LoopbackServer::LoopbackServer(const std::string& cert_file, const std::string& key_file)
    : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())), tls_(true) {
    if (!server_->is_valid()) throw std::runtime_error("invalid TLS server setup");
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.path, req.body, req.headers});
        // An index is kept, not a pointer, because seen_ may move its elements as it grows.
        in_flight_.push_back({&req, seen_.size() - 1});
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Bodies are read during routing; this hook runs before the answer is written, so a client that
    // has its reply always finds the body recorded.
    server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(mutex_);
        for (auto it = in_flight_.rbegin(); it != in_flight_.rend(); ++it) {
            if (it->first == &req) {
                seen_[it->second].body = req.body;
                // erase needs a forward iterator, and base() points one element past the reverse
                // one; stepping on first lands on the match itself.
                in_flight_.erase(std::next(it).base());
                break;
            }
        }
    });
    // Binding before the thread starts makes the port known here and lets a failure throw to the
    // caller.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop() {
    // Makes stop() harmless before start() and when repeated, as when the destructor follows an
    // explicit stop.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string LoopbackServer::url() const {
#ifdef _WIN32
    // Schannel matches a certificate against host names only, never against an IP address.
    const char* host = tls_ ? "localhost" : "127.0.0.1";
#else
    const char* host = "127.0.0.1";
#endif
    return std::string(tls_ ? "https" : "http") + "://" + host + ":" + std::to_string(port_);
}

std::vector<SeenRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

std::size_t LoopbackServer::count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : seen_) n += r.path == path;
    return n;
}

}  // namespace orvel::testing
