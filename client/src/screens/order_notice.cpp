// The lines under the top bar: an order an earlier run left unfinished, what it is and "查看",
// which opens its page with the payment panel; and the wall kept from last time while the service
// cannot be reached, with "重试".
#include "screens/notice_bar.hpp"
#include "screens/screens.hpp"
#include "widgets/theme.hpp"

namespace orvel {

std::string order_notice_text(const OrderRecord& record) {
    return "你有一笔未完成的订单: " + order_summary(record);
}

void draw_order_notice(const Fonts& fonts, const OrderRecord& record, Intents& intents) {
    const std::string text = order_notice_text(record);
    if (draw_notice_bar(fonts, {.text = text, .button = "查看", .button_name = "查看 " + text, .tint = palette::accent}))
        intents.view_order = true;
}

void draw_offline_notice(const Fonts& fonts, Intents& intents) {
    const NoticeBar bar{.text = OFFLINE_NOTICE_TEXT,
                        .button = "重试",
                        .button_name = std::string("重试 ") + OFFLINE_NOTICE_TEXT,
                        .tint = palette::text_secondary,
                        .news = true};
    if (draw_notice_bar(fonts, bar)) intents.retry_catalogue = true;
}

}  // namespace orvel
