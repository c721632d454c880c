#include "scripted_server.hpp"

#include <cctype>
#include <chrono>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace orvel::testing {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
const Socket NO_SOCKET = INVALID_SOCKET;
void close_socket(Socket s) { closesocket(s); }
constexpr int SEND_FLAGS = 0;
#else
using Socket = int;
const Socket NO_SOCKET = -1;
void close_socket(Socket s) { ::close(s); }
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#endif

Socket as_socket(std::intptr_t s) { return static_cast<Socket>(s); }

// True when `s` has something to read (or has closed) within 10 ms.
bool readable(Socket s) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{0, 10'000};
    return select(static_cast<int>(s + 1), &set, nullptr, nullptr, &tv) > 0;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The length a request head declares for its body; 0 when it declares none.
std::size_t declared_length(const std::string& head) {
    const std::string low = lower(head);
    const auto at = low.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::stoul(low.substr(at + 17)));
}

bool send_all(Socket s, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const long n = static_cast<long>(send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), SEND_FLAGS));
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

const char* reason_of(int code) {
    switch (code) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        default: return "Answer";
    }
}

}  // namespace

std::string http_answer(int code, const std::string& headers, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(code) + " " + reason_of(code) + "\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
#ifdef _WIN32
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
    Socket s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == NO_SOCKET) throw std::runtime_error("scripted server: no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 64) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close_socket(s);
        throw std::runtime_error("scripted server: cannot listen");
    }
    listener_ = static_cast<std::intptr_t>(s);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedServer::~ScriptedServer() {
    stopping_ = true;
    acceptor_.join();
    close_socket(as_socket(listener_));
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
#ifdef _WIN32
    WSACleanup();
#endif
}

std::string ScriptedServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<ScriptedServer::Seen> ScriptedServer::requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

std::size_t ScriptedServer::count(const std::string& method, const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Seen& s : seen_) n += s.method == method && s.path == path ? 1 : 0;
    return n;
}

void ScriptedServer::accept_loop() {
    const Socket listener = as_socket(listener_);
    while (!stopping_) {
        if (!readable(listener)) continue;
        Socket client = accept(listener, nullptr, nullptr);
        if (client == NO_SOCKET) continue;
        const int index = accepted_++;
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, client, index] { serve(static_cast<std::intptr_t>(client), index); });
    }
}

void ScriptedServer::serve(std::intptr_t client_handle, int index) {
    const Socket client = as_socket(client_handle);
    std::string pending;
    char buffer[16384];
    while (!stopping_) {
        // One whole request: the head, then as many body bytes as it declares.
        const auto head_end = pending.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            const std::string head = pending.substr(0, head_end);
            const std::size_t total = head_end + 4 + declared_length(head);
            if (pending.size() >= total) {
                Seen seen;
                seen.connection = index;
                const auto first_space = head.find(' ');
                const auto second_space = head.find(' ', first_space + 1);
                seen.method = head.substr(0, first_space);
                seen.path = head.substr(first_space + 1, second_space - first_space - 1);
                seen.body = pending.substr(head_end + 4, total - head_end - 4);
                pending.erase(0, total);
                {
                    std::lock_guard lock(mutex_);
                    seen_.push_back(seen);
                }
                const std::optional<std::string> answer = script_(seen);
                if (!answer || !send_all(client, *answer)) break;
                continue;
            }
        }
        if (!readable(client)) continue;
        const long n = static_cast<long>(recv(client, buffer, static_cast<int>(sizeof buffer), 0));
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    close_socket(client);
}

}  // namespace orvel::testing
