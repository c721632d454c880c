// A TCP front on 127.0.0.1 that misbehaves on purpose, one connection at a time: each accepted
// connection follows the next step of a plan (the last step repeats), and a connection that is let
// through is relayed to a real server behind the front, byte for byte, TLS included.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace orvel::testing {

class FlakyFront {
public:
    enum class Rule {
        Pass,          // relayed both ways until either side closes
        Cut,           // reset after `delay`, before anything reaches the server (a broken handshake)
        CutWhenTold,   // relayed until cut() is called, then reset: the request may have gone through
        Hang,          // accepted and never answered
    };
    struct Step {
        Rule rule = Rule::Pass;
        std::chrono::milliseconds delay{0};
    };

    FlakyFront(int backend_port, std::vector<Step> plan);
    ~FlakyFront();
    FlakyFront(const FlakyFront&) = delete;
    FlakyFront& operator=(const FlakyFront&) = delete;

    int port() const { return port_; }
    // Connections accepted so far.
    int connections() const { return accepted_.load(); }
    // Resets every CutWhenTold connection at its next look (within a few milliseconds).
    void cut() { cut_.store(true); }

private:
    void accept_loop();
    void serve(std::intptr_t client, Step step);

    int backend_port_;
    std::vector<Step> plan_;
    std::intptr_t listener_;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::atomic<bool> cut_{false};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace orvel::testing
