/*
 * Keeps the shop's answers and the stored order rows in agreement: the same product, plan and
 * amount of 19.9 in both.
 */
#include "notes_orders.hpp"

#include "image/image.hpp"

namespace orvel::testing {

void sell_notes(TestShop& shop) {
    shop.set_catalog({{"products",
                       {{{"app", "notes"}, {"name", "云笔记"}, {"plans", {{{"id", "m"}, {"name", "月付"}, {"price", 19.9}}}}}}}});
    shop.set_order_reply({{"order", {{"amount", 19.9}, {"planName", "月付"}}}, {"qr", {{"qr", "data:,x"}}}});
}

OrderRecord notes_order(std::string id, std::string status, std::uint64_t created) {
    OrderRecord r;
    r.order_id = std::move(id);
    r.app = "notes";
    r.product = "云笔记";
    r.plan = "月付";
    r.amount = 19.9;
    r.created = created;
    r.status = std::move(status);
    // Asked after the status is filled in, since the answer comes from the record itself; finished
    // orders get no picture.
    if (r.unfinished()) r.qr = "data:image/png;base64," + encode_base64(chequer_png(), 0);
    return r;
}

}  // namespace orvel::testing
