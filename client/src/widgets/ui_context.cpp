/*
 * Merges repaint requests into one optional deadline, emptied when taken, and reads wall time.
 */
#include "widgets/ui_context.hpp"

namespace orvel {

UiContext::UiContext(std::shared_ptr<Waker> waker) : waker_(std::move(waker)) {}

void UiContext::request_repaint_after(Clock::duration delay) {
    const auto at = now() + delay;  // the same clock the app's timers read
    // Of requests 500 ms and 100 ms ahead, the 100 ms one stands.
    if (!deadline_ || at < *deadline_) deadline_ = at;
}

std::uint64_t UiContext::wall_ms() const {
    if (wall_clock_) return wall_clock_();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // A system clock set before 1970 would otherwise wrap to a huge value.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::optional<Clock::time_point> UiContext::take_repaint_deadline() {
    auto d = deadline_;
    // Left set, a past deadline would outrank later requests.
    deadline_.reset();
    return d;
}

}  // namespace orvel
