/*
 * Holds the latest tree and two queues behind one mutex. Trees and announcements go from the
 * window thread to the listener, which is told that there is news and then reads or takes it;
 * actions come back the other way and wake the window. The listener and the waker are both called
 * after the lock is dropped, so they may call straight back in here.
 */
#include "access/hub.hpp"

#include <utility>

namespace orvel::access {

namespace {

// Compares rectangles exactly, so a control that moves by a fraction of a pixel makes a new tree.
bool same_content(const Tree& a, const Tree& b) {
    if (a.nodes.size() != b.nodes.size()) return false;
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        const Node& x = a.nodes[i];
        const Node& y = b.nodes[i];
        if (x.key != y.key || x.role != y.role || x.name != y.name || x.value != y.value || x.states != y.states ||
            !(x.rect == y.rect) || x.parent != y.parent || x.children != y.children)
            return false;
    }
    return true;
}

}  // namespace

// Starting with an empty tree instead of null lets publish() and snapshot() skip a null check.
Hub::Hub(std::shared_ptr<Waker> waker) : waker_(std::move(waker)), tree_(std::make_shared<const Tree>()) {}

bool Hub::publish(Tree tree) {
    {
        std::lock_guard lock(mutex_);
        if (same_content(*tree_, tree)) return false;
        tree_ = std::make_shared<const Tree>(std::move(tree));
    }
    notify();
    return true;
}

void Hub::announce(Announcement a) {
    {
        std::lock_guard lock(mutex_);
        announcements_.push_back(std::move(a));
    }
    notify();
}

std::vector<Action> Hub::take_actions() {
    std::lock_guard lock(mutex_);
    // Empties the queue in the same locked step, so an action is handed out once.
    return std::exchange(actions_, {});
}

std::shared_ptr<const Tree> Hub::snapshot() const {
    std::lock_guard lock(mutex_);
    return tree_;
}

void Hub::post(Action action) {
    {
        std::lock_guard lock(mutex_);
        actions_.push_back(action);
    }
    if (waker_) waker_->wake();
}

std::vector<Announcement> Hub::take_announcements() {
    std::lock_guard lock(mutex_);
    return std::exchange(announcements_, {});
}

void Hub::set_listener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void Hub::notify() {
    // The copy keeps the callable alive during the call, even if set_listener() replaces it
    // meanwhile.
    std::function<void()> listener;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
    }
    if (listener) listener();
}

}  // namespace orvel::access
