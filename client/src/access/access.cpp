#include "access/access.hpp"

#include <algorithm>

#include "app/app.hpp"

namespace orvel::access {

namespace {

// The order's progress as the payment panel words it; phases the status line already tells are
// spoken from there.
std::string order_progress(const OrderSession& order) {
    if (!order.order()) return {};
    switch (order.phase()) {
        case OrderPhase::AwaitConfirm: return "已通知,等待确认收款…";
        case OrderPhase::Paid: return ORDER_PAID_TEXT;
        case OrderPhase::Rejected: return ORDER_REJECTED_TEXT;
        default: return {};
    }
}

std::string central_name(const App& app) {
    if (!app.nav.selected) return "产品墙";
    for (const Product& p : app.catalogue.products)
        if (p.app == *app.nav.selected) return p.name.empty() ? p.app : p.name;
    return *app.nav.selected;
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

void Access::frame_drawn(App& app, UiContext&) {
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

    const std::string status = app.foreground.status_line ? app.foreground.status_line->text : std::string();
    if (status != status_) {
        status_ = status;
        if (!status.empty()) announce_polite(status);
    }
    const std::string progress = order_progress(app.order);
    if (progress != order_text_) {
        order_text_ = progress;
        // Paid and rejected are on the status line too: said once.
        if (!progress.empty() && progress != status) announce_polite(progress);
    }
}

void Access::announce_polite(const std::string& text) { hub_->announce({Announcement::Kind::Polite, 0, text}); }

}  // namespace orvel::access
