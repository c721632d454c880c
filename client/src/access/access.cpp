#include "access/access.hpp"

#include <algorithm>
#include <utility>

#include "app/app.hpp"
#include "widgets/keyboard.hpp"

namespace orvel::access {

namespace {

// How many frames news waits for a focus move on its way (it lands in the next frame).
constexpr int MAX_HELD_FRAMES = 3;

// The order's progress as the payment panel shows it: what to pay and how while it awaits payment,
// then the wait; phases the status line already tells are spoken from there.
std::string order_progress(const OrderSession& order) {
    if (!order.order()) return {};
    switch (order.phase()) {
        case OrderPhase::Pending: {
            std::string text = order.qr() ? "付款二维码" : "未配置收款码,请联系客服";
            if (order.order()->amount) text += " 应付 " + price_text(*order.order()->amount);
            return text;
        }
        case OrderPhase::AwaitConfirm: return "已通知,等待确认收款…";
        case OrderPhase::Paid: return ORDER_PAID_TEXT;
        case OrderPhase::Rejected: return ORDER_REJECTED_TEXT;
        default: return {};
    }
}

std::string central_name(const App& app) {
    if (!app.nav.selected) return "产品墙";
    for (const Product& p : app.catalogue.products)
        if (p.app == *app.nav.selected) return (p.name.empty() ? p.app : p.name) + " 产品页";
    return *app.nav.selected + " 产品页";
}

}  // namespace

Access::Access(UiContext& ui, std::function<ImVec2()> window_origin)
    : ui_(ui), origin_(std::move(window_origin)), hub_(std::make_shared<Hub>(ui.waker())) {
    ui_.set_frame_watcher(this);
}

Access::~Access() { ui_.set_frame_watcher(nullptr); }

void Access::frame_begun(App&, UiContext& ui) {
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

void Access::frame_drawn(App& app, UiContext& ui) {
    WindowFacts facts;
    facts.origin = origin_ ? origin_() : ImVec2(0.0f, 0.0f);
    facts.name = "Orvel账号";
    facts.central_name = central_name(app);
    facts.busy = app.foreground.busy;
    Tree tree = recorder_.build(facts);

    const Node* focused = tree.focused();
    const std::uint32_t focused_key = focused ? focused->key : 0;
    std::optional<Announcement> focus_moved;
    if (focused_key != focused_ && focused) focus_moved = Announcement{Announcement::Kind::Focus, focused_key, focused->name};
    focused_ = focused_key;

    hub_->publish(std::move(tree));
    if (focus_moved) hub_->announce(std::move(*focus_moved));
    tell_news(app, ui);
}

// News of one frame is one announcement: a reader cuts short what it is saying for the next thing
// it is told, so two in a row would leave only the second heard. For the same reason news waits
// while a focus move is on its way (the payment code's panel puts the focus on "我已支付", a
// confirmed order on "完成", the page's title takes it back from "我已支付", the account window
// closes after signing in): the control is said first, then what happened.
void Access::tell_news(const App& app, UiContext& ui) {
    auto add = [this](const std::string& text) {
        if (text.empty()) return;
        if (!held_.empty()) held_ += ' ';
        held_ += text;
    };
    const std::string status = app.foreground.status_line ? app.foreground.status_line->text : std::string();
    if (status != status_) {
        status_ = status;
        add(status);
    }
    const std::string progress = order_progress(app.order);
    if (progress != order_text_) {
        order_text_ = progress;
        // Paid and rejected are on the status line too: said once.
        if (progress != status) add(progress);
    }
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
