#include "access/access.hpp"

#include <algorithm>
#include <utility>

#include "widgets/keyboard.hpp"

namespace orvel::access {

namespace {

// How many frames news waits for a focus move on its way (it lands in the next frame).
constexpr int MAX_HELD_FRAMES = 3;

}  // namespace

Access::Access(UiContext& ui, std::function<ImVec2()> window_origin)
    : ui_(ui), origin_(std::move(window_origin)), hub_(std::make_shared<Hub>(ui.waker())) {
    ui_.set_frame_watcher(this);
}

Access::~Access() { ui_.set_frame_watcher(nullptr); }

void Access::frame_begun(UiContext& ui) {
    recorder_.begin_frame();
    for (const Action& action : hub_->take_actions()) {
        if (action.kind == Action::Kind::Press) {
            // ImGui presses it when it is drawn in the next frame.
            ImGui::ActivateItemByID(action.key);
        } else {
            recorder_.focus_when_drawn(action.key);
        }
        ui.request_repaint();
    }
}

void Access::frame_drawn(UiContext& ui) {
    WindowFacts facts;
    facts.origin = origin_ ? origin_() : ImVec2(0.0f, 0.0f);
    facts.name = "Orvel账号";
    Tree tree = recorder_.build(facts);

    const Node* focused = tree.focused();
    const std::uint32_t focused_key = focused ? focused->key : 0;
    std::optional<Announcement> focus_moved;
    if (focused_key != focused_ && focused) focus_moved = Announcement{Announcement::Kind::Focus, focused_key, focused->name};
    focused_ = focused_key;

    hub_->publish(std::move(tree));
    if (focus_moved) hub_->announce(std::move(*focus_moved));
    tell_news(ui);
}

// News of one frame is one announcement: a reader cuts short what it is saying for the next thing
// it is told, so two in a row would leave only the second heard. For the same reason news waits
// while a focus move is on its way (the payment code's panel puts the focus on "我已支付", a
// confirmed order on "完成", the page's title takes it back from "我已支付", the account window
// closes after signing in): the control is said first, then what happened.
void Access::tell_news(UiContext& ui) {
    // A text that was news in the last frame too is not news again: an order's outcome that the
    // status line also says is said once.
    const std::vector<std::string>& news = recorder_.news();
    for (const std::string& text : news) {
        if (std::find(news_.begin(), news_.end(), text) != news_.end()) continue;
        if (!held_.empty()) held_ += ' ';
        held_ += text;
    }
    news_ = news;
    if (held_.empty()) return;
    if (ui::focus_moves_next_frame() && held_frames_ < MAX_HELD_FRAMES) {
        ++held_frames_;
        ui.request_repaint();
        return;
    }
    hub_->announce({Announcement::Kind::Polite, 0, std::exchange(held_, {})});
    held_frames_ = 0;
}

}  // namespace orvel::access
