// "我的订单" in the account window: the signed-in account's orders of this program, newest first,
// each with its product, plan, amount, time, status in words and the order number to quote to the
// operator (with "复制"). A long list scrolls inside the window.
#include <ctime>
#include <string>

#include "widgets/controls.hpp"
#include "widgets/scopes.hpp"
#include "screens/screens.hpp"
#include "catalog/catalog.hpp"

namespace orvel {

namespace {

constexpr std::size_t ROWS_UNBOXED = 3;
constexpr Pt LIST_HEIGHT = 300_pt;

// Local time, as the user's clock shows it.
std::string local_time_text(std::uint64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
#ifdef _WIN32
    if (localtime_s(&parts, &seconds) != 0) return {};
#else
    if (!localtime_r(&seconds, &parts)) return {};
#endif
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts) == 0) return {};
    return text;
}

unsigned status_colour(const OrderRecord& r) {
    if (r.dismissed) return palette::text_secondary;
    if (r.status == "paid") return palette::accent;
    if (r.status == "rejected") return palette::error;
    return palette::text;
}

void draw_row(const Fonts& fonts, const OrderRecord& r) {
    const std::string what = order_summary(r);
    ui::text_wrapped(fonts, what, {text_size::body, palette::text, true});
    const std::string words = order_status_words(r);
    ui::text(fonts, local_time_text(r.created), {text_size::small, palette::text_secondary});
    ui::same_line(10_pt);
    ui::text(fonts, words, {text_size::small, status_colour(r), true});

    // The number stands level with the middle of its button.
    const std::string number = "订单号 " + r.order_id;
    const float row_top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(row_top + (px(MIN_WIDGET_HEIGHT) - px(text_size::small)) / 2.0f);
    ui::text(fonts, number, {text_size::small, palette::text_muted});
    ui::same_line(8_pt);
    ImGui::SetCursorPosY(row_top);
    const ui::ButtonStyle small{.text_size = text_size::small};
    if (ui::button(fonts, "复制", small)) ImGui::SetClipboardText(r.order_id.c_str());
    ui::name_item("复制订单号 " + r.order_id + " (" + what + " · " + words + ")");
}

}  // namespace

std::string order_summary(const OrderRecord& record) {
    std::string text = record.product.empty() ? record.app : record.product;
    if (!record.plan.empty()) text += " · " + record.plan;
    if (record.amount) text += " · " + price_text(*record.amount);
    return text;
}

void draw_my_orders(const Fonts& fonts, const std::vector<OrderRecord>& orders) {
    ui::text(fonts, "我的订单", {text_size::body, palette::text, true});
    ui::describe_item({.role = ItemRole::Heading});
    ui::space(6_pt);
    if (orders.empty()) {
        ui::text(fonts, "还没有订单", {text_size::small, palette::text_secondary});
        return;
    }
    // A few orders stand in the window as they are; more scroll in a box of fixed height, so the
    // window never grows past the screen. (A box that sized itself to its rows would lag its
    // content by a frame, and the window's own size with it.)
    const bool scrolls = orders.size() > ROWS_UNBOXED;
    if (scrolls) {
        ImGui::BeginChild("my-orders", ImVec2(0.0f, px(LIST_HEIGHT)), ImGuiChildFlags_NavFlattened,
                          ImGuiWindowFlags_NoBackground);
        ui::describe_item({.role = ItemRole::Panel, .value = "我的订单"});
    }
    for (std::size_t i = 0; i < orders.size(); ++i) {
        const ui::IdScope id(static_cast<int>(i));
        if (i > 0) {
            ui::space(2_pt);
            ImGui::Separator();
            ui::space(2_pt);
        }
        draw_row(fonts, orders[i]);
    }
    if (scrolls) ImGui::EndChild();
}

}  // namespace orvel
