// What the application needs from the window shell besides ImGui itself: a thread-safe way for
// background tasks to wake the window, repaint requests with a deadline, and the clock.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "widgets/textures.hpp"

namespace orvel {

using Clock = std::chrono::steady_clock;

class UiContext;

// Told of every frame, before and after it draws (the accessibility tree is recorded beside the
// frame, from what the frame's items say of themselves). Window thread only.
class FrameWatcher {
public:
    virtual ~FrameWatcher() = default;
    virtual void frame_begun(UiContext& ui) = 0;
    virtual void frame_drawn(UiContext& ui) = 0;
};

// Wakes the window loop from any thread. Shared by every task, so it outlives the window.
class Waker {
public:
    virtual ~Waker() = default;
    virtual void wake() = 0;
};

// The window asking for the user's eyes: a flashing taskbar button on Windows, the window
// manager's urgency hint elsewhere. The shell supplies it; headless runs have none or a test's own.
class WindowAttention {
public:
    virtual ~WindowAttention() = default;
    // The window has the keyboard focus and is not minimised.
    virtual bool focused() const = 0;
    virtual void request() = 0;
};

class UiContext {
public:
    explicit UiContext(std::shared_ptr<Waker> waker);

    const std::shared_ptr<Waker>& waker() const { return waker_; }

    // Draw another frame no later than `delay` from now (zero: right away).
    void request_repaint_after(Clock::duration delay);
    void request_repaint() { request_repaint_after(Clock::duration::zero()); }
    // The earliest requested repaint, cleared by the call. Read by the shell after each frame.
    std::optional<Clock::time_point> take_repaint_deadline();

    Clock::time_point now() const { return clock_ ? clock_() : Clock::now(); }
    // Tests drive time by hand; the program always uses the steady clock.
    void set_clock_for_tests(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

    // The system clock in milliseconds since 1970, for times the user reads (when an order was made).
    std::uint64_t wall_ms() const;
    void set_wall_clock_for_tests(std::function<std::uint64_t()> clock) { wall_clock_ = std::move(clock); }

    TextureGraveyard& textures() { return graveyard_; }

    // Something the user waits for has happened: asked for only when the window is out of sight
    // or out of focus, so a user looking at the window is not flashed at.
    void ask_attention() {
        if (attention_ && !attention_->focused()) attention_->request();
    }
    void set_attention(WindowAttention* attention) { attention_ = attention; }
    // The shell: the window got the keyboard focus back. The next frame's take_focus_gained() says so,
    // once.
    void note_focus_gained() { focus_gained_ = true; }
    bool take_focus_gained() { return std::exchange(focus_gained_, false); }

    // At most one; null removes it.
    void set_frame_watcher(FrameWatcher* watcher) { watcher_ = watcher; }
    FrameWatcher* frame_watcher() const { return watcher_; }

private:
    std::shared_ptr<Waker> waker_;
    std::optional<Clock::time_point> deadline_;
    std::function<Clock::time_point()> clock_;
    std::function<std::uint64_t()> wall_clock_;
    TextureGraveyard graveyard_;
    FrameWatcher* watcher_ = nullptr;
    WindowAttention* attention_ = nullptr;
    bool focus_gained_ = false;
};

}  // namespace orvel
