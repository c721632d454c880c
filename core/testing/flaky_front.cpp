/*
 * Plays one step of the plan on each accepted connection, on the thread the listener gives it: the
 * delay runs out first, then the connection is reset, left hanging or relayed to the backend. The
 * loops wait in short slices and look at stopping() in between, because the listener's destructor
 * joins these threads.
 */
#include "flaky_front.hpp"

#include <algorithm>
#include <thread>

namespace orvel::testing {
namespace {

constexpr auto LOOK = std::chrono::milliseconds(10);

// A plan with no step lets every connection through.
std::vector<FlakyFront::Step> or_pass(std::vector<FlakyFront::Step> plan) {
    // The index in the constructor's lambda uses plan_.size() - 1, which would wrap round for an
    // empty plan.
    if (plan.empty()) plan.push_back({});
    return plan;
}

}  // namespace

FlakyFront::FlakyFront(int backend_port, std::vector<Step> plan)
    : backend_port_(backend_port),
      plan_(or_pass(std::move(plan))),
      listener_("front", [this](RawSocket client, int index) {
          // With three steps, connections 0, 1 and 2 take steps 0, 1 and 2, and connection 5 takes
          // min(5, 2), the last step again.
          serve(client, plan_[std::min<std::size_t>(static_cast<std::size_t>(index), plan_.size() - 1)]);
      }) {}

FlakyFront::~FlakyFront() = default;

void FlakyFront::serve(RawSocket client, Step step) {
    const auto until = std::chrono::steady_clock::now() + step.delay;
    while (!listener_.stopping() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(LOOK);
    if (step.rule == Rule::Cut) {
        reset_socket(client);
        return;
    }
    if (step.rule == Rule::Hang) {
        while (!listener_.stopping()) std::this_thread::sleep_for(LOOK);
        close_socket(client);
        return;
    }

    const RawSocket server = connect_loopback(backend_port_);
    if (server == NO_SOCKET) {
        reset_socket(client);
        return;
    }
    const std::vector<RawSocket> both{client, server};
    std::vector<bool> ready;
    char buffer[16384];
    bool open = true;
    while (open && !listener_.stopping()) {
        if (step.rule == Rule::CutWhenTold && cut_) break;
        // An idle connection comes back here after each timeout, so cut() is noticed without any
        // traffic.
        if (!wait_readable(both, ready)) continue;
        for (std::size_t i = 0; i < 2 && open; ++i) {
            if (!ready[i]) continue;
            const long n = receive(both[i], buffer, sizeof buffer);
            if (n <= 0) {
                open = false;
                break;
            }
            // Once told to cut, nothing more reaches the client.
            if (step.rule == Rule::CutWhenTold && cut_) break;
            // both holds the client at 0 and the server at 1, so 1 - i is the opposite side.
            if (!send_all(both[1 - i], buffer, static_cast<std::size_t>(n))) open = false;
        }
    }
    close_socket(server);
    if (step.rule == Rule::CutWhenTold) reset_socket(client);
    else close_socket(client);
}

}  // namespace orvel::testing
