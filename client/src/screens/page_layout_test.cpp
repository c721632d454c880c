// The wall and the product page drawn on their own, in a bare ImGui context, from a page input made
// by hand: no App, no service. What they draw and ask for follows from what they are given.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bare_context.hpp"
#include "item_hooks.hpp"
#include "screens/screens.hpp"
#include "widgets/controls.hpp"

namespace orvel {
namespace {

class NoWaker final : public Waker {
public:
    void wake() override {}
};

// Answers every picture as still loading, and remembers what was asked and how far from view.
class AskedImages final : public ImageSource {
public:
    struct Ask {
        std::string reference;
        float distance;
    };
    std::optional<ImageView> picture(const std::string& reference, float distance) override {
        asked.push_back({reference, distance});
        return std::nullopt;
    }
    std::vector<Ask> asked;
};

struct Drawn {
    ImGuiID id = 0;
    std::string label;
    std::string name;
    ImRect rect;
    bool disabled = false;
};

// The items of one frame, by the label or the name they were drawn with.
class Items final : public ItemObserver {
public:
    Items() { set_item_observer(this); }
    ~Items() override { set_item_observer(nullptr); }
    void item_add(ImGuiID id, const ImRect& bb, const ImGuiLastItemData* data) override {
        if (!data || ImGui::FindWindowByID(id)) return;
        drawn.push_back({id, {}, {}, bb, (data->ItemFlags & ImGuiItemFlags_Disabled) != 0});
    }
    void item_info(ImGuiID id, const char* label, ImGuiItemStatusFlags) override {
        // Texts have no ID, and no add of their own.
        if (id == 0 && label) {
            drawn.push_back({0, std::string(label, ImGui::FindRenderedTextEnd(label)), {}, GImGui->LastItemData.Rect});
            return;
        }
        for (auto it = drawn.rbegin(); it != drawn.rend(); ++it)
            if (it->id == id && label) {
                it->label = std::string(label, ImGui::FindRenderedTextEnd(label));
                return;
            }
    }
    void item_name(ImGuiID id, std::string_view name) override {
        for (auto it = drawn.rbegin(); it != drawn.rend(); ++it)
            if (it->id == id) {
                it->name = name;
                return;
            }
    }
    std::vector<Drawn> find_all(std::string_view text) const {
        std::vector<Drawn> found;
        for (const Drawn& d : drawn)
            if (d.label == text || d.name == text) found.push_back(d);
        return found;
    }
    std::vector<Drawn> drawn;
};

struct PageTest : ::testing::Test {
    static constexpr ImVec2 DISPLAY{800, 600};

    // Draws one frame of the wall (no product selected) or the page in a window over the display.
    Intents frame() {
        Intents intents;
        items.drawn.clear();
        context.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(DISPLAY);
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
            const PageInput in{.fonts = fonts,
                               .catalogue = catalogue,
                               .connection = connection,
                               .order = order,
                               .selected = selected,
                               .busy = busy};
            {
                // As the main window lays them out.
                const ui::ContentColumn column(busy);
                if (selected) draw_product_page(in, ui, images, intents);
                else draw_wall(in, ui, images, intents);
            }
            ImGui::End();
        });
        return intents;
    }

    // Move, press, release over the centre of `rect`; what the release frame asked for.
    Intents click(const ImRect& rect) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(rect.GetCenter().x, rect.GetCenter().y);
        frame();
        io.AddMouseButtonEvent(0, true);
        frame();
        io.AddMouseButtonEvent(0, false);
        return frame();
    }

    static Product product(const std::string& id, const std::string& name) {
        Product p;
        p.app = id;
        p.name = name;
        p.tagline = "一句话介绍";
        p.hero = "/img/" + id + ".png";
        return p;
    }

    // Declared before the context, so they outlive it: the atlas reads the font bytes.
    Fonts fonts;
    UiContext ui{std::make_shared<NoWaker>()};
    testing::BareContext context{DISPLAY};
    Items items;
    AskedImages images;
    Catalogue catalogue;
    Connection connection;
    OrderSession order;
    std::optional<std::string> selected;
    bool busy = false;

    void SetUp() override { fonts = install_fonts(context.atlas()); }
};

TEST_F(PageTest, WallIsLoadingUntilTheCatalogueHasProducts) {
    frame();
    EXPECT_FALSE(items.find_all("正在加载产品…").empty());
    EXPECT_TRUE(images.asked.empty());
}

TEST_F(PageTest, WallCardsFillTheColumnAskNearestPicturesFirstAndOpenTheirProduct) {
    catalogue.products = {product("a", "甲"), product("b", "乙"), product("c", "丙"), product("d", "丁")};
    frame();  // the window takes its size
    images.asked.clear();
    frame();
    std::vector<Drawn> cards;
    for (const char* name : {"甲", "乙", "丙", "丁"}) {
        const auto found = items.find_all(name);
        ASSERT_EQ(found.size(), 1u) << name;
        cards.push_back(found[0]);
    }
    for (std::size_t i = 1; i < cards.size(); ++i) {
        EXPECT_FLOAT_EQ(cards[i].rect.GetWidth(), cards[0].rect.GetWidth());
        EXPECT_FLOAT_EQ(cards[i].rect.GetHeight(), cards[0].rect.GetHeight());
        EXPECT_GT(cards[i].rect.Min.y, cards[i - 1].rect.Max.y);  // one column, a gap between cards
    }
    // Every card asks for its picture, even off screen, and says how far it is from view.
    ASSERT_EQ(images.asked.size(), 4u);
    EXPECT_EQ(images.asked[0].reference, "/img/a.png");
    EXPECT_FLOAT_EQ(images.asked[0].distance, 0.0f);
    EXPECT_GT(images.asked[3].distance, 0.0f);
    EXPECT_GT(images.asked[3].distance, images.asked[2].distance);

    const Intents intents = click(cards[1].rect);
    EXPECT_EQ(intents.open_product, "b");
    EXPECT_FALSE(intents.buy_plan);
}

TEST_F(PageTest, ProductPageAsksForItsPicturesAndItsBuyButtonRecordsThePlan) {
    Product p = product("a", "甲");
    p.intro = {{"/img/one.png", "第一节", "正文"}, {"", "第二节", "正文"}};
    p.plans = {{.id = "m", .name = "月付", .price = 10.0}, {.id = "y", .name = "年付", .price = 100.0}};
    catalogue.products = {p};
    selected = "a";
    frame();
    std::vector<std::string> asked;
    for (const auto& ask : images.asked) asked.push_back(ask.reference);
    EXPECT_EQ(asked, (std::vector<std::string>{"/img/a.png", "/img/one.png", ""}));
    EXPECT_FALSE(items.find_all("甲 产品页").empty());
    EXPECT_TRUE(items.find_all("该产品暂无可售套餐。").empty());

    const auto yearly = items.find_all("购买 年付");
    ASSERT_EQ(yearly.size(), 1u);
    EXPECT_FALSE(yearly[0].disabled);
    // The page records what was pressed; whether it orders or asks to sign in first is the frame
    // loop's to decide.
    EXPECT_EQ(click(yearly[0].rect).buy_plan, "y");
}

TEST_F(PageTest, ProductPageWithoutPlansSaysSoAndAPageOfAnUnknownProductShowsItsId) {
    catalogue.products = {product("a", "甲")};
    selected = "gone";
    frame();
    EXPECT_FALSE(items.find_all("gone 产品页").empty());
    EXPECT_FALSE(items.find_all("该产品暂无可售套餐。").empty());
    EXPECT_TRUE(items.find_all("购买").empty());
}

}  // namespace
}  // namespace orvel
