// A TCP front on 127.0.0.1 that misbehaves on purpose, one connection at a time: each accepted
// connection follows the next step of a plan (the last step repeats), and a connection that is let
// through is relayed to a real server behind the front, byte for byte, TLS included.
#pragma once
#include <atomic>
#include <chrono>
#include <vector>

#include "raw_listener.hpp"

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

    int port() const { return listener_.port(); }
    // Connections accepted so far.
    int connections() const { return listener_.connections(); }
    // Resets every CutWhenTold connection at its next look (within a few milliseconds).
    void cut() { cut_.store(true); }

private:
    void serve(RawSocket client, Step step);

    int backend_port_;
    std::vector<Step> plan_;
    std::atomic<bool> cut_{false};
    // Last, so that it is gone, with every connection's thread, before what they use.
    RawListener listener_;
};

}  // namespace orvel::testing
