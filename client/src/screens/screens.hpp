// Drawing entry points of the screens and windows, called by the main window (main_window.hpp).
// Each draws from the part of App it is given, read-only, edits form texts in place, and records
// what the user asked for in `intents` (carried out by apply_intents once everything is drawn);
// none keeps state of its own between frames.
#pragma once
#include "app/layer.hpp"

#include "app/app.hpp"
#include "app/image_source.hpp"
#include "app/intents.hpp"

namespace orvel {

// Returns the height the bar took at the top of the window.
float draw_top_bar(const Resources& res, const Connection& connection, const Navigation& nav, Intents& intents);
// What the wall and the product page show. Tests make one by hand.
struct PageInput {
    const Fonts& fonts;
    const Catalogue& catalogue;
    const Connection& connection;
    const OrderSession& order;
    const std::optional<std::string>& selected;  // the product whose page is drawn
    bool busy = false;                           // a request is in flight
};

// The wall and the product page ask `images` for their pictures.
void draw_wall(const PageInput& in, UiContext& ui, ImageSource& images, Intents& intents);
void draw_product_page(const PageInput& in, UiContext& ui, ImageSource& images, Intents& intents);
// Below "套餐 · 报价" while an order is shown.
void draw_order_panel(const Fonts& fonts, const OrderSession& order, UiContext& ui, Intents& intents);
// Signed in, the window also lists the account's `orders`.
void draw_account_window(const Fonts& fonts, Forms& forms, const std::optional<Account>& account,
                         const std::vector<OrderRecord>& orders, bool busy, bool* open, Intents& intents);
void draw_my_orders(const Fonts& fonts, const std::vector<OrderRecord>& orders);
// What an order is, in one line: "product · plan · ¥amount" (the parts it has).
std::string order_summary(const OrderRecord& record);
// Under the top bar while an order of an earlier run is back and its page is not open.
void draw_order_notice(const Fonts& fonts, const OrderRecord& record, Intents& intents);
std::string order_notice_text(const OrderRecord& record);
// Under the top bar while the wall shown is the one kept from last time and the service is away.
void draw_offline_notice(const Fonts& fonts, Intents& intents);
inline constexpr const char* OFFLINE_NOTICE_TEXT = "离线:显示的是上次的产品目录";
void draw_server_window(const Fonts& fonts, const std::string& server, std::string& input, bool* open,
                        Intents& intents);

}  // namespace orvel
