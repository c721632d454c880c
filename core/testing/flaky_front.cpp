/*
 * Listens on a loopback port of its own and, for each client, resets, holds or relays the
 * connection according to its step of the plan. One thread runs accept_loop, which starts a
 * further thread running serve for each client. The threads share two flags: stopping_, set by the
 * destructor, and cut_, set by a test. Loops look at them between short waits, so neither flag
 * needs to wake a sleeping thread. Relaying uses one thread for both directions, with select
 * telling which side has bytes.
 */
#include "flaky_front.hpp"

#include <algorithm>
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
#else
using Socket = int;
const Socket NO_SOCKET = -1;
void close_socket(Socket s) { ::close(s); }
#endif

// Delays and waits for data are cut into slices this long, which bounds how late a changed flag is
// noticed there.
constexpr auto LOOK = std::chrono::milliseconds(10);

Socket as_socket(std::intptr_t s) { return static_cast<Socket>(s); }

// Closes with a reset instead of an orderly end, as a peer that crashed or a middlebox that cut the
// line would: the client sees "connection reset", not a clean end of stream.
void reset(Socket s) {
    linger hard{};
    // Lingering switched on with a timeout of zero makes the close drop unsent data and send a
    // reset.
    hard.l_onoff = 1;
    hard.l_linger = 0;
    setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    close_socket(s);
}

// Waits up to LOOK for one of the sockets to be readable; which ones are in `ready`.
bool wait_readable(const std::vector<Socket>& sockets, std::vector<bool>& ready) {
    fd_set set;
    FD_ZERO(&set);
    Socket top = 0;
    for (Socket s : sockets) {
        FD_SET(s, &set);
        if (s > top) top = s;
    }
    // 10 ms becomes {0, 10000}. The second field counts microseconds within a second, so LOOK has
    // to stay below one second.
    timeval tv{0, static_cast<long>(std::chrono::microseconds(LOOK).count())};
    const int n = select(static_cast<int>(top + 1), &set, nullptr, nullptr, &tv);
    ready.assign(sockets.size(), false);
    // On a timeout or an error the flags in `ready` are already all false, and the caller simply
    // looks again.
    if (n <= 0) return false;
    for (std::size_t i = 0; i < sockets.size(); ++i) ready[i] = FD_ISSET(sockets[i], &set);
    return true;
}

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<unsigned short>(port));
    return addr;
}

}  // namespace

FlakyFront::FlakyFront(int backend_port, std::vector<Step> plan)
    : backend_port_(backend_port), plan_(std::move(plan)) {
    // An empty plan becomes one Pass step without delay. It also keeps plan_.size() - 1 in
    // accept_loop from wrapping around.
    if (plan_.empty()) plan_.push_back({});
#ifdef _WIN32
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
    Socket s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == NO_SOCKET) throw std::runtime_error("front: no socket");
    // Port 0 lets the system pick a free port; getsockname below writes the chosen one back into
    // addr.
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 64) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close_socket(s);
        throw std::runtime_error("front: cannot listen");
    }
    listener_ = static_cast<std::intptr_t>(s);
    port_ = ntohs(addr.sin_port);
    // Started last, because accept_loop reads listener_ and the plan at once.
    acceptor_ = std::thread([this] { accept_loop(); });
}

FlakyFront::~FlakyFront() {
    stopping_ = true;
    // The acceptor is joined first: after that nobody accepts on the listener or adds to workers_,
    // so the list taken below is complete.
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

void FlakyFront::accept_loop() {
    const Socket listener = as_socket(listener_);
    std::vector<bool> ready;
    while (!stopping_) {
        if (!wait_readable({listener}, ready)) continue;
        Socket client = accept(listener, nullptr, nullptr);
        if (client == NO_SOCKET) continue;
        const int index = accepted_++;
        // Connections past the end of the plan are clamped to its last step: with three steps,
        // connections 0, 1, 2, 3 get steps 0, 1, 2, 2.
        const Step step = plan_[std::min<std::size_t>(static_cast<std::size_t>(index), plan_.size() - 1)];
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, client, step] { serve(static_cast<std::intptr_t>(client), step); });
    }
}

void FlakyFront::serve(std::intptr_t client_handle, Step step) {
    const Socket client = as_socket(client_handle);
    // The delay comes before the choice of rule, so it holds back a relayed connection as well as
    // a cut one.
    const auto until = std::chrono::steady_clock::now() + step.delay;
    while (!stopping_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(LOOK);
    if (step.rule == Rule::Cut) {
        reset(client);
        return;
    }
    if (step.rule == Rule::Hang) {
        while (!stopping_) std::this_thread::sleep_for(LOOK);
        close_socket(client);
        return;
    }

    // The backend is contacted only from here on, so it sees nothing of Cut and Hang connections.
    // If it refuses, the client gets a reset.
    Socket server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(backend_port_);
    if (server == NO_SOCKET || connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (server != NO_SOCKET) close_socket(server);
        reset(client);
        return;
    }
    const std::vector<Socket> both{client, server};
    std::vector<bool> ready;
    char buffer[16384];
    bool open = true;
    while (open && !stopping_) {
        // Looked at on each pass, even when no bytes flow, since wait_readable gives up after
        // LOOK.
        if (step.rule == Rule::CutWhenTold && cut_) break;
        if (!wait_readable(both, ready)) continue;
        for (std::size_t i = 0; i < 2 && open; ++i) {
            if (!ready[i]) continue;
            const long n = static_cast<long>(recv(both[i], buffer, static_cast<int>(sizeof buffer), 0));
            // Zero is an orderly end and a negative value an error; either one ends the relay in
            // both directions.
            if (n <= 0) {
                open = false;
                break;
            }
            // Once told to cut, nothing more reaches the client.
            if (step.rule == Rule::CutWhenTold && cut_) break;
            // Index 0 is the client and 1 the server, so 1 - i is the opposite side.
            const Socket to = both[1 - i];
            // send may take only part of the data: if 10000 of 16384 bytes go out, the next call
            // starts at offset 10000 with 6384 left.
            for (long sent = 0; sent < n;) {
                const long m = static_cast<long>(send(to, buffer + sent, static_cast<int>(n - sent), 0));
                if (m <= 0) {
                    open = false;
                    break;
                }
                sent += m;
            }
        }
    }
    close_socket(server);
    if (step.rule == Rule::CutWhenTold) reset(client);
    else close_socket(client);
}

}  // namespace orvel::testing
