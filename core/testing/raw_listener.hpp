// The socket plumbing under the hand-written loopback servers of the tests: a TCP listener on
// 127.0.0.1 that accepts on its own thread and serves each connection on a thread of its own, and
// the few socket calls the servers make, the same on Linux and on Windows (Winsock).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvel::testing {

// A socket handle of either system, held as an integer so this header needs no system headers.
using RawSocket = std::intptr_t;
extern const RawSocket NO_SOCKET;

void close_socket(RawSocket s);
// Closes with a reset instead of an orderly end, as a peer that crashed or a middlebox that cut the
// line would: the client sees "connection reset", not a clean end of stream.
void reset_socket(RawSocket s);
// A socket connected to 127.0.0.1:port, or NO_SOCKET.
RawSocket connect_loopback(int port);
// Waits up to 10 ms for one of the sockets to be readable (or closed); which ones are in `ready`.
bool wait_readable(const std::vector<RawSocket>& sockets, std::vector<bool>& ready);
bool readable(RawSocket s);
// What recv() gives: the bytes read, 0 at the end of the stream, below 0 on an error.
long receive(RawSocket s, char* buffer, std::size_t size);
// False when the peer is gone before every byte went out (never a SIGPIPE).
bool send_all(RawSocket s, const char* bytes, std::size_t size);

class RawListener {
public:
    // Runs on a connection's own thread and owns the socket: it closes it before returning. `index`
    // is 0 for the first connection accepted, 1 for the next, ...
    using Serve = std::function<void(RawSocket client, int index)>;

    // Listening on a free port once constructed; `who` names the server in its errors.
    RawListener(const char* who, Serve serve);
    // Stops accepting, then waits for every connection's thread: each one has to watch stopping().
    ~RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    int port() const { return port_; }
    int connections() const { return accepted_.load(); }
    bool stopping() const { return stopping_.load(); }

private:
    void accept_loop();

    Serve serve_;
    RawSocket listener_ = NO_SOCKET;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace orvel::testing
