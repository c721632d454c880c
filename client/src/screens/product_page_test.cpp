// The product page: its offer (plan cards, comparison table or nothing), the table's geometry and
// cells, the buy buttons and the hero banner.
#include <gtest/gtest.h>

#include "app/requests.hpp"

#include "screens/compare_table.hpp"
#include "image/image.hpp"
#include "store_fixture.hpp"

namespace orvel {
namespace {

using nlohmann::json;
using testing::StoreTest;

constexpr const char* BUY = "购买";
constexpr const char* NOTHING_TO_BUY = "该产品暂无可售套餐。";

// Three plans with less and less to go on: one with a price, one with a price and a note, and one
// with nothing but an id, whose card has to use the id as its name.
json plans_product() {
    return {{"app", "notes"},
            {"name", "云笔记"},
            {"plans",
             {{{"id", "basic"}, {"name", "基础版"}, {"price", 19.9}},
              {{"id", "pro"}, {"name", "专业版"}, {"price", 99}, {"note", "多设备同步"}},
              {{"id", "trial"}}}}};
}

// `tiers` tiers, the last one free; one feature row per entry of `rows`.
json table_product(int tiers, const std::vector<json>& rows = {}) {
    // The plan "unused" is there to be ignored: a product with tiers must not draw its plans as
    // well.
    json product = {{"app", "suite"}, {"name", "办公套件"}, {"plans", {{{"id", "unused"}}}}};
    for (int j = 0; j < tiers; ++j) {
        // A single tier is never free, so even the smallest table has something to buy. With three
        // tiers, t0 costs ¥10, t1 costs ¥20 and the last one has an empty plan, which turns its
        // button into a disabled "免费".
        const bool free = j == tiers - 1 && tiers > 1;
        product["compare"]["tiers"].push_back({{"name", "档" + std::to_string(j)},
                                                {"price", free ? "¥0" : "¥" + std::to_string(10 * (j + 1))},
                                                {"note", "每月"},
                                                {"plan", free ? "" : "t" + std::to_string(j)}});
    }
    // Set even when there are no rows, so the product then carries an empty list instead of
    // lacking the key.
    product["compare"]["features"] = json::array();
    for (std::size_t i = 0; i < rows.size(); ++i)
        product["compare"]["features"].push_back({{"name", "功能" + std::to_string(i)}, {"values", rows[i]}});
    return product;
}

using ProductPageTest = StoreTest;

TEST_F(ProductPageTest, OfferIsPlanCardsOrTableOrNothing) {
    struct Case {
        const char* name;
        json product;
        std::string selected;
        std::size_t buy_buttons;
        bool table;
        bool nothing;
    };
    // Three tiers give two buy buttons because the last tier is free. The last case selects an id
    // that is not in the catalogue, which must end like a product without any offer.
    const Case cases[] = {
        {"plans", plans_product(), "notes", 3, false, false},
        {"tiers win over plans", table_product(3), "suite", 2, true, false},
        {"neither", {{"app", "bare"}}, "bare", 0, false, true},
        {"no longer listed", plans_product(), "gone", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = open(json::array({c.product}));
        show_page(*h, c.selected);
        EXPECT_EQ(h->find_all(BUY).size(), c.buy_buttons);
        // The table heads its columns with the tiers' names; its product's own plans draw no card.
        EXPECT_EQ(h->shows("档0"), c.table);
        EXPECT_FALSE(h->shows("unused"));
        EXPECT_EQ(h->shows(NOTHING_TO_BUY), c.nothing);
        EXPECT_TRUE(h->shows("套餐 · 报价"));
    }
}

TEST_F(ProductPageTest, PlanCardsShowNamesPricesAndTheRecommendation) {
    auto h = open(json::array({plans_product()}));
    show_page(*h, "notes");
    // Whole amounts are shown without decimals and others with two: 99 becomes "¥99" and 19.9
    // becomes "¥19.90". "trial" is the id of the plan that has no name.
    for (const char* shown : {"基础版", "¥19.90", "专业版", "¥99", "多设备同步", "trial"}) EXPECT_TRUE(h->shows(shown)) << shown;
    ASSERT_EQ(h->find_all("推荐").size(), 1u);
    // The badge sits on the first card, beside its name.
    EXPECT_LT(h->find("推荐")->rect.Min.y, h->find("专业版")->rect.Min.y);
    EXPECT_GT(h->find("推荐")->rect.Min.x, h->find("基础版")->rect.Max.x);
    // The plan without a price still has its own button, and no price text.
    EXPECT_EQ(h->find_all(BUY).size(), 3u);
    // A missing price must stay missing and not turn into an amount of zero.
    EXPECT_FALSE(h->shows_text_containing("¥0"));
}

TEST_F(ProductPageTest, LongPlanNameWrapsAboveItsNote) {
    std::string name;
    for (int i = 0; i < 8; ++i) name += "企业旗舰版年度订阅含全部高级功能";  // about eight lines in the card
    const json product = {{"app", "notes"},
                          {"plans", {{{"id", "big"}, {"name", name}, {"note", "多设备同步"}, {"price", 99}}}}};
    auto h = open(json::array({product}));
    show_page(*h, "notes");
    const auto title = h->find(name);
    const auto note = h->find("多设备同步");
    const auto badge = h->find("推荐");
    ASSERT_TRUE(title && note && badge);
    // More than 102 pixels, which a name on one line would not reach.
    EXPECT_GT(title->rect.GetHeight(), 6.0f * 17.0f);
    EXPECT_GE(note->rect.Min.y, title->rect.Max.y);
    // The name wraps at the room left over by the badge, so a long one must not run under it.
    EXPECT_LE(title->rect.Max.x, badge->rect.Min.x);
    EXPECT_GE(h->find(BUY)->rect.Min.y, note->rect.Max.y);
}

TEST_F(ProductPageTest, TierTextsWrapWholeAndBuyButtonsShareOneLine) {
    // Five tiers fill the 720 column without scrolling, so every button is on screen.
    json product = table_product(5, {json{"✓"}});
    const std::string long_price = "¥1,299.00/年(首年优惠价)";
    product["compare"]["tiers"][2]["price"] = long_price;
    product["compare"]["tiers"][3].erase("note");
    product["compare"]["tiers"][4]["name"] = "企业旗舰加强版";
    auto h = open(json::array({product}));
    show_page(*h, "suite");
    // The first column is 220 wide, which leaves 500 for five tiers, or 100 each. With 4 points of
    // padding on both sides a text has 92 to wrap in.
    const float tier_w = compare_geometry(720, 5).tier;
    const auto price = h->find(long_price);
    ASSERT_TRUE(price);
    EXPECT_GT(price->rect.GetHeight(), 1.5f * 21.0f);  // more than one line, nothing cut
    EXPECT_LE(price->rect.GetWidth(), tier_w);
    std::vector<testing::UiItem> buttons = h->find_all(BUY);
    const auto free = h->find_all("免费");
    // The free tier's button has another label, so it is added by hand: four to buy and one free
    // make five.
    buttons.insert(buttons.end(), free.begin(), free.end());
    ASSERT_EQ(buttons.size(), 5u);
    // The tiers differ in price length, name length and whether they have a note, so the texts end
    // at different heights. The buttons must line up all the same, since they hang from the bottom
    // of the header row.
    for (const auto& b : buttons) EXPECT_NEAR(b.rect.Min.y, buttons[0].rect.Min.y, 0.01f);
    EXPECT_GE(buttons[0].rect.Min.y, price->rect.Max.y);
    EXPECT_GE(h->find("功能0")->rect.Min.y, buttons[0].rect.Max.y);
}

TEST(CompareGeometry, ColumnWidths) {
    struct Case {
        float width;
        std::size_t tiers;
        float first;
        float tier;
    };
    // The first column is 0.34 of the width, held between 150 and 220: 720 gives 244.8 and is cut
    // to 220, 400 gives 136 and is raised to 150, and 600 gives 204 as it is. The tiers share the
    // rest, (600 - 204) / 3 = 132, but eight of them would get 62.5 each and are raised to 96.
    for (const Case c : {Case{720, 1, 220, 500}, Case{720, 8, 220, 96}, Case{720, 4, 220, 125}, Case{400, 2, 150, 125},
                         Case{600, 3, 204, 132}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " / " << c.tiers);
        const CompareGeometry g = compare_geometry(c.width, c.tiers);
        EXPECT_NEAR(g.first, c.first, 1e-3);
        EXPECT_NEAR(g.tier, c.tier, 1e-3);
    }
}

TEST_F(ProductPageTest, TableCellsAreDrawnInTheirColumns) {
    // One tier stretches to 500 and fills the column exactly; eight stay at the minimum of 96 and
    // make the table wider than the page.
    for (const int tiers : {1, 8}) {
        SCOPED_TRACE(tiers);
        auto h = open(json::array({table_product(tiers, {json(std::vector<std::string>(tiers, "✓"))})}));
        show_page(*h, "suite");
        const CompareGeometry g = compare_geometry(720, static_cast<std::size_t>(tiers));
        const auto name = h->find("功能0");
        ASSERT_TRUE(name);
        EXPECT_NEAR(name->rect.GetWidth(), g.first, 0.01f);
        EXPECT_NEAR(name->rect.GetHeight(), 22.0f, 0.01f);
        const auto cells = h->find_all("✓");
        // With eight tiers the last cells lie beyond the right edge of the strip, yet they are
        // expected here too: columns are not skipped for being scrolled out of sight. The check
        // also guards the indexing below.
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(tiers));
        for (int j = 0; j < tiers; ++j) {
            EXPECT_NEAR(cells[j].rect.Min.x, name->rect.Min.x + g.first + j * g.tier, 0.01f);
            EXPECT_NEAR(cells[j].rect.Min.y, name->rect.Min.y, 0.01f);
            EXPECT_NEAR(cells[j].rect.GetWidth(), g.tier, 0.01f);
        }
        // Each tier's buy button is centred over its column.
        const auto buy = h->find(BUY, 0);
        ASSERT_TRUE(buy);
        EXPECT_NEAR(buy->rect.GetCenter().x, cells[0].rect.GetCenter().x, 0.5f);
    }
}

TEST_F(ProductPageTest, TableCellsShowGlyphsOrTrimmedText) {
    // Six tiers; the row gives five values, so the last cell is empty.
    auto h = open(json::array({table_product(6, {json{" ✓ ", "—", "-", "", "  限 5 台 "}})}));
    show_page(*h, "suite");
    const float first_cell = h->find("功能0")->rect.Max.x;
    const float tier_w = compare_geometry(720, 6).tier;
    // Turns an item's left edge into its column number. Adding 0.5 before the cut rounds to the
    // nearest column, so a small error in the position cannot slip into the one before: with
    // columns of 96, an offset of 192 gives 2.5 and hence 2.
    const auto column = [&](const testing::UiItem& item) { return static_cast<int>((item.rect.Min.x - first_cell) / tier_w + 0.5f); };
    ASSERT_EQ(h->find_all("✓").size(), 1u);
    EXPECT_EQ(column(*h->find("✓")), 0);
    const auto dashes = h->find_all("—");
    ASSERT_EQ(dashes.size(), 4u);
    // The long dash, the hyphen and the empty value fill columns 1 to 3, the text takes column 4,
    // and column 5 has no value at all. These four all show the same dash.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(column(dashes[k]), k < 3 ? k + 1 : 5);
    ASSERT_TRUE(h->find("限 5 台"));
    EXPECT_EQ(column(*h->find("限 5 台")), 4);
    EXPECT_TRUE(h->find("免费")->disabled);
}

TEST_F(ProductPageTest, WideTableScrollsSidewaysToItsLastTiers) {
    // Eight tiers need 220 + 8 x 96 = 988 of a 720 column; the last one is free.
    auto h = open(json::array({table_product(8, {json{"✓"}})}), {.signed_in = true});
    show_page(*h, "suite");
    const float names_x = h->find("功能0")->rect.Min.x;
    // The wheel acts on the window under the mouse, so the pointer has to be over the table first.
    h->hover(h->find("功能0")->rect.GetCenter());
    // Repeated to bring the strip to its right end, which is 988 - 720 = 268 pixels away.
    for (int i = 0; i < 10; ++i) {
        ImGui::GetIO().AddMouseWheelEvent(-5.0f, 0.0f);
        h->frame();
    }
    h->frames(2);
    EXPECT_NEAR(h->find("功能0")->rect.Min.x, names_x, 0.5f);  // the names stay put
    const auto last = h->find_all(BUY).back();
    // The last tier with a buy button is number 6, as number 7 is free. Its column starts at 220 +
    // 6 x 96 = 796, and after scrolling by 268 it sits 528 to the right of the names; half a
    // column, 48, leads to its centre.
    const float last_cell = names_x + 220.0f + 6 * 96.0f - (988.0f - 720.0f);
    EXPECT_NEAR(last.rect.GetCenter().x, last_cell + 48.0f, 0.5f);
    ASSERT_TRUE(h->click(BUY, static_cast<int>(h->find_all(BUY).size()) - 1));
    ASSERT_TRUE(h->settle());
    ASSERT_EQ(shop.count("/api/order"), 1u);
    // The plan in the request proves that the click reached the scrolled tier and not the one that
    // was at this place before.
    EXPECT_EQ(json::parse(shop.requests().back().body)["plan"], "t6");
}

struct BuyCase {
    const char* name;
    json product;
    const char* button;
    int index;
    const char* plan;
};

// Both cases press the second button, so a page that ordered the first plan whichever button was
// pressed would be caught.
std::vector<BuyCase> buy_cases() {
    return {{"plan card", plans_product(), BUY, 1, "pro"}, {"tier", table_product(3), BUY, 1, "t1"}};
}

TEST_F(ProductPageTest, SignedOutBuyAsksForSignInAndSendsNothing) {
    for (const BuyCase& c : buy_cases()) {
        SCOPED_TRACE(c.name);
        auto h = open(json::array({c.product}));
        show_page(*h, c.product["app"]);
        ASSERT_TRUE(h->click(c.button, c.index));
        EXPECT_TRUE(h->app().nav.show_account);
        // The status line is optional, so it must be known to hold something before it is read
        // below.
        ASSERT_TRUE(h->app().foreground.status_line);
        EXPECT_EQ(*h->app().foreground.status_line, (Status{false, "购买前请先登录 / 注册账号"}));
        EXPECT_FALSE(h->app().foreground.busy);
        // The press must stop at the sign-in prompt, without an order reaching the shop.
        EXPECT_EQ(shop.count("/api/order"), 0u);
    }
}

TEST_F(ProductPageTest, SignedInBuyOrdersThePlanOfThatButton) {
    for (const BuyCase& c : buy_cases()) {
        SCOPED_TRACE(c.name);
        auto h = open(json::array({c.product}), {.signed_in = true});
        show_page(*h, c.product["app"]);
        // Remembers how many requests the shop had seen before the click, so that only later ones
        // are searched for orders.
        const std::size_t before = shop.requests().size();
        ASSERT_TRUE(h->click(c.button, c.index));
        ASSERT_TRUE(h->settle());
        const auto seen = shop.requests();
        std::vector<json> orders;
        for (std::size_t i = before; i < seen.size(); ++i)
            if (seen[i].path == "/api/order") orders.push_back(json::parse(seen[i].body));
        // Exactly one: a single click must not order twice.
        ASSERT_EQ(orders.size(), 1u);
        EXPECT_EQ(orders[0], (json{{"app", c.product["app"]}, {"plan", c.plan}}));
        ASSERT_TRUE(h->app().order.order());
        EXPECT_EQ(h->app().order.order()->status, "pending");
        EXPECT_FALSE(h->app().nav.show_account);
    }
}

TEST_F(ProductPageTest, BuyButtonsAreDisabledWhileAnOrderIsOpen) {
    struct Case {
        const char* status;
        bool disabled;
    };
    auto h = open(json::array({plans_product(), table_product(3)}));
    // An order blocks further buying while it waits for the payment or for its confirmation. Once
    // it is paid or rejected, another can be placed.
    for (const Case c : {Case{"pending", true}, Case{"await_confirm", true}, Case{"paid", false}, Case{"rejected", false}}) {
        SCOPED_TRACE(c.status);
        for (const auto& [id, button] : {std::pair{"notes", BUY}, std::pair{"suite", BUY}}) {
            SCOPED_TRACE(id);
            show_page(*h, id);
            ASSERT_TRUE(h->place_order(id, "x"));
            // The status goes straight into the order session, so the test need not wait for the
            // shop to report it.
            h->app().order.apply(Msg::OrderStatus{c.status}, h->app().foreground.status_line);
            h->frames(2);
            // Only buttons of plans that can be bought are collected. The free tier's button is
            // disabled whatever the order's status, and would spoil the cases that expect enabled
            // ones.
            const auto buttons = h->find_all(button);
            // Without this an empty list would let the loop below pass without checking anything.
            ASSERT_FALSE(buttons.empty());
            for (const auto& b : buttons) EXPECT_EQ(b.disabled, c.disabled);
        }
    }
}

TEST_F(ProductPageTest, HeroBannerTakesItsPlaceOnlyWhenThePictureIsThere) {
    const auto png = encode_png(RgbaImage{4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 200)});
    shop.set_image("hero.png", std::string(png.begin(), png.end()));
    const auto page = [](const char* id, const char* hero) {
        return json{{"app", id}, {"name", id}, {"tagline", std::string("标语 ") + id}, {"desc", std::string("介绍 ") + id},
                    {"hero", hero}};
    };
    // The shop holds only hero.png, so the other page's picture fails to load.
    auto h = open(json::array({page("shown", "/img/hero.png"), page("broken", "/img/none.png")}));
    // Measures from the tagline to the description, with the banner's place between them. The
    // spacing that both pages share cancels out when the two results are subtracted.
    const auto gap = [&](const char* id) {
        show_page(*h, id);
        // Waits until one picture is ready and the other has failed, so neither page is measured
        // while still loading. The counts come first because `at` throws for an entry that does
        // not exist yet.
        EXPECT_TRUE(h->run_until([&] {
            return h->app().images.entries.count(h->app().catalogue.products[0].hero) && h->app().images.entries.count(h->app().catalogue.products[1].hero) &&
                   h->app().images.entries.at(h->app().catalogue.products[0].hero).kind == ImageState::Kind::Ready &&
                   h->app().images.entries.at(h->app().catalogue.products[1].hero).kind == ImageState::Kind::Failed;
        }));
        return h->find(std::string("介绍 ") + id)->rect.Min.y - h->find(std::string("标语 ") + id)->rect.Min.y;
    };
    // A 720 column: the banner is min(300, 0.4 x 720) = 288 high, after 16 of space.
    EXPECT_NEAR(gap("shown") - gap("broken"), 16.0f + 288.0f + 10.0f, 1.0f);
}

}  // namespace
}  // namespace orvel
