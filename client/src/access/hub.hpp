// Where the window thread and the accessibility threads meet. The window thread publishes a tree
// per frame and says what changed; the bridges read the latest tree from any thread and ask for
// actions, which the window thread carries out in its next frame. Nothing here touches ImGui.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "access/tree.hpp"
#include "widgets/ui_context.hpp"

namespace orvel::access {

struct Action {
    enum class Kind { Press, Focus };
    Kind kind = Kind::Press;
    std::uint32_t key = 0;  // Node::key
};

// Something a screen reader says without being asked: the focus moved to a control, or a status
// text (an error, a confirmation, the order's progress) is spoken politely.
struct Announcement {
    enum class Kind { Focus, Polite };
    Kind kind = Kind::Polite;
    std::uint32_t key = 0;  // Focus: the control now focused
    std::string text;
};

class Hub {
public:
    explicit Hub(std::shared_ptr<Waker> waker);

    // --- Window thread.
    // Keeps `tree` unless it shows what the current one already shows. True when it was kept.
    bool publish(Tree tree);
    void announce(Announcement a);
    std::vector<Action> take_actions();

    // --- Any thread.
    std::shared_ptr<const Tree> snapshot() const;
    // Queues an action and wakes the window to carry it out.
    void post(Action action);
    std::vector<Announcement> take_announcements();
    // Called on the window thread after each new tree or announcement; it must only hand the news
    // to its own thread. Set before frames start, cleared before the listener goes away.
    void set_listener(std::function<void()> listener);

private:
    void notify();

    std::shared_ptr<Waker> waker_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Tree> tree_;
    std::vector<Action> actions_;
    std::vector<Announcement> announcements_;
    std::function<void()> listener_;
};

}  // namespace orvel::access
