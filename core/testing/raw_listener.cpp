/*
 * Wraps the socket calls of both systems behind integer handles and builds the listener on them.
 * The constructor binds and listens before it starts the accept thread, so clients can connect as
 * soon as it returns. That thread gives each connection a worker thread running serve_, and the
 * destructor sets stopping_ and joins them all. Waits for input go through wait_readable(), whose
 * time limit lets the loops look at stopping_.
 */
#include "raw_listener.hpp"

#include <chrono>
#include <stdexcept>
#include <string>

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
const Socket NONE = INVALID_SOCKET;
constexpr int SEND_FLAGS = 0;
#else
using Socket = int;
const Socket NONE = -1;
// Makes a send to a closed peer return an error instead of raising SIGPIPE, which by default ends
// the process.
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#endif

constexpr auto LOOK = std::chrono::milliseconds(10);

Socket as_socket(RawSocket s) { return static_cast<Socket>(s); }

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<unsigned short>(port));
    return addr;
}

}  // namespace

const RawSocket NO_SOCKET = static_cast<RawSocket>(NONE);

void close_socket(RawSocket s) {
#ifdef _WIN32
    closesocket(as_socket(s));
#else
    ::close(as_socket(s));
#endif
}

void reset_socket(RawSocket s) {
    linger hard{};
    hard.l_onoff = 1;
    // Lingering switched on with a time of zero makes the close drop unsent data and send a reset.
    hard.l_linger = 0;
    setsockopt(as_socket(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    close_socket(s);
}

RawSocket connect_loopback(int port) {
    const Socket s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == NONE) return NO_SOCKET;
    sockaddr_in addr = loopback(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close_socket(static_cast<RawSocket>(s));
        return NO_SOCKET;
    }
    return static_cast<RawSocket>(s);
}

bool wait_readable(const std::vector<RawSocket>& sockets, std::vector<bool>& ready) {
    fd_set set;
    FD_ZERO(&set);
    Socket top = 0;
    for (RawSocket raw : sockets) {
        const Socket s = as_socket(raw);
        FD_SET(s, &set);
        if (s > top) top = s;
    }
    // Built anew for each call, like the set, since select() may change both.
    timeval tv{0, static_cast<long>(std::chrono::microseconds(LOOK).count())};
    // select() takes the highest descriptor plus one: for sockets 5 and 8 it gets 9. Winsock
    // ignores this argument.
    const int n = select(static_cast<int>(top + 1), &set, nullptr, nullptr, &tv);
    ready.assign(sockets.size(), false);
    // A timeout and an error look the same to the caller: false, with every entry of ready false.
    if (n <= 0) return false;
    for (std::size_t i = 0; i < sockets.size(); ++i) ready[i] = FD_ISSET(as_socket(sockets[i]), &set);
    return true;
}

bool readable(RawSocket s) {
    std::vector<bool> ready;
    return wait_readable({s}, ready);
}

long receive(RawSocket s, char* buffer, std::size_t size) {
    return static_cast<long>(recv(as_socket(s), buffer, static_cast<int>(size), 0));
}

bool send_all(RawSocket s, const char* bytes, std::size_t size) {
    for (std::size_t sent = 0; sent < size;) {
        // send() may take only a part: if it accepts 6000 of 10000 bytes, the next call starts at
        // offset 6000 with 4000 left.
        const long n = static_cast<long>(send(as_socket(s), bytes + sent, static_cast<int>(size - sent), SEND_FLAGS));
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

RawListener::RawListener(const char* who, Serve serve) : serve_(std::move(serve)) {
#ifdef _WIN32
    // Counted by Winsock: each listener's start-up is matched by its own clean-up.
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
    const Socket s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == NONE) throw std::runtime_error(std::string(who) + ": no socket");
    // Port 0 lets the system choose a free port; getsockname() then writes the chosen one into
    // addr.
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 64) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close_socket(static_cast<RawSocket>(s));
        throw std::runtime_error(std::string(who) + ": cannot listen");
    }
    listener_ = static_cast<RawSocket>(s);
    port_ = ntohs(addr.sin_port);
    // Started last, because accept_loop() uses listener_ at once.
    acceptor_ = std::thread([this] { accept_loop(); });
}

RawListener::~RawListener() {
    stopping_ = true;
    // Joined before the listener is closed and the workers are collected: after this no thread
    // uses the listening socket or adds a worker.
    acceptor_.join();
    close_socket(listener_);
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

void RawListener::accept_loop() {
    const Socket listener = as_socket(listener_);
    while (!stopping_) {
        // Asked before accept(), so the thread does not block there while no client comes and
        // stopping_ would go unseen.
        if (!readable(listener_)) continue;
        const Socket client = accept(listener, nullptr, nullptr);
        if (client == NONE) continue;
        // The index is the count before this connection, so the first gets 0 while connections()
        // already gives 1.
        const int index = accepted_++;
        std::lock_guard lock(mutex_);
        // A finished worker stays in the list until the destructor joins it.
        workers_.emplace_back([this, client, index] { serve_(static_cast<RawSocket>(client), index); });
    }
}

}  // namespace orvel::testing
