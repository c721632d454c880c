// The product wall: loading state, card geometry, opening a product, the footer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <thread>
#include <vector>

#include "app/image_downloads.hpp"
#include "widgets/theme.hpp"
#include "image/image.hpp"
#include "store_fixture.hpp"

namespace orvel {
namespace {

using nlohmann::json;
using testing::StoreTest;

constexpr float ITEM_SPACING_Y = 10.0f;

json products(std::initializer_list<std::pair<const char*, const char*>> ids_and_names) {
    json list = json::array();
    for (const auto& [id, name] : ids_and_names) list.push_back({{"app", id}, {"name", name}, {"tagline", "一句话介绍"}});
    return list;
}

std::string small_png() {
    const auto png = encode_png(RgbaImage{4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 128)});
    return {png.begin(), png.end()};
}

const json SITE = {{"brand", "Orvel 工作室"},
                   {"tagline", "好用的小软件"},
                   {"intro", "我们做桌面软件。"},
                   {"contacts",
                    {{{"label", "邮箱"}, {"value", "hi@orvel.example"}},
                     {{"value", "QQ 123456"}},
                     {{"label", "电话"}, {"value", ""}}}}};

using WallTest = StoreTest;

TEST_F(WallTest, EmptyListShowsCentredLoadingStateAndNoFooter) {
    auto h = open(json::array(), {.site = SITE});
    for (const char* line : {"正在加载产品…", "(长时间无内容请到 ⚙ 检查服务器地址)"}) {
        SCOPED_TRACE(line);
        const auto item = h->find(line);
        ASSERT_TRUE(item);
        EXPECT_NEAR(item->rect.GetCenter().x, 480.0f, 1.0f);  // the middle of a 960 wide window
    }
    EXPECT_FALSE(h->shows("Orvel 工作室"));
    EXPECT_FALSE(h->shows("联系我们"));
}

TEST_F(WallTest, CardHeightFollowsColumnWidth) {
    struct Case {
        float display_w;
        float column_w;
        float card_h;
    };
    // The window adds 18 of padding on each side of the scroll area.
    for (const Case c : {Case{400, 364, 220}, Case{516, 480, 220.8f}, Case{636, 600, 276}, Case{960, 720, 331.2f}}) {
        SCOPED_TRACE(c.display_w);
        auto h = open(products({{"notes", "云笔记"}}), {.display = ImVec2(c.display_w, 900)});
        const auto card = h->find("云笔记");
        ASSERT_TRUE(card);
        EXPECT_NEAR(card->rect.GetWidth(), c.column_w, 0.01f);
        EXPECT_NEAR(card->rect.GetHeight(), c.card_h, 0.01f);
    }
}

TEST_F(WallTest, CardsOutOfSightKeepTheirPlace) {
    json list = json::array();
    for (int i = 0; i < 12; ++i) list.push_back({{"app", "p" + std::to_string(i)}, {"name", "产品" + std::to_string(i)}});
    auto h = open(list);
    const auto first = h->find("产品0");
    const auto last = h->find("产品11");
    ASSERT_TRUE(first && last);
    // The layout drops fractions of a pixel at each step.
    EXPECT_NEAR(last->rect.Min.y - first->rect.Min.y, 11 * (331.2f + 18.0f + ITEM_SPACING_Y), 11.0f);
    EXPECT_GT(last->rect.Min.y, 880.0f);  // really below the window
}

// Pictures download nearest the part of the wall in sight first: after scrolling to the end, the
// cards there come next, not the ones after the first screen. While the screen waits for its
// pictures, those below it leave the link to them.
TEST_F(WallTest, PicturesInSightDownloadFirstAfterScrolling) {
    constexpr int count = 16;
    constexpr int in_view = 3;  // cards of 331 in the 880 high window
    constexpr std::size_t batch = in_view + DownloadQueue::PREFETCH_BESIDE_VIEW;
    json list = json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back({{"app", "p" + std::to_string(i)}, {"name", "产品" + std::to_string(i)},
                        {"hero", "/img/h" + std::to_string(i) + ".png"}});
        shop.set_image("h" + std::to_string(i) + ".png", small_png());
    }
    // The numbers of the pictures whose requests the shop holds, once at least `n` are held.
    const auto held_batch = [&](std::size_t n) {
        for (int i = 0; i < 1000 && shop.pictures_held().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<int> held;
        for (const auto& name : shop.pictures_held()) held.push_back(std::stoi(name.substr(1)));
        std::sort(held.begin(), held.end());
        return held;
    };
    shop.hold_pictures(true);
    auto h = open(list);
    // The first screen's pictures are on their way (and held) before the scroll; the rest wait
    // although workers are free.
    EXPECT_EQ(held_batch(batch), std::vector<int>({0, 1, 2}));
    h->frames(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(shop.pictures_held().size(), static_cast<std::size_t>(batch));
    h->wheel(ImVec2(480, 500), -200.0f);
    const auto last = h->find("产品" + std::to_string(count - 1));
    ASSERT_TRUE(last);
    ASSERT_LT(last->rect.Max.y, 880.0f);  // the end of the wall is in sight
    // The next pictures asked for are those at the end of the wall, none of those right after the
    // first screen: the free workers take them at once, the busy ones once the shop lets the first
    // batch through. What is compared is the order the shop was asked in.
    shop.let_held_pictures_through();
    const auto asked = [&] {
        std::vector<int> numbers;
        for (const auto& r : shop.requests())
            if (r.path.starts_with("/img/h")) numbers.push_back(std::stoi(r.path.substr(6)));
        return numbers;
    };
    // At the end at least the last two cards are in sight, whatever part of a third.
    constexpr std::size_t in_view_at_the_end = 2;
    for (int i = 0; i < 1000 && asked().size() < batch + in_view_at_the_end; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto order = asked();
    ASSERT_GE(order.size(), batch + in_view_at_the_end);
    for (std::size_t k = batch; k < batch + in_view_at_the_end; ++k)
        EXPECT_GE(order[k], count - static_cast<int>(batch)) << "picture " << order[k] << " came before the end of the wall";
    shop.hold_pictures(false);
    ASSERT_TRUE(h->run_until([&] {
        return std::all_of(h->app().images.entries.begin(), h->app().images.entries.end(),
                           [](const auto& e) { return e.second.kind == ImageState::Kind::Ready; });
    }));
    const auto requests = shop.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.path.starts_with("/img/h"); }),
              count);
}

TEST_F(WallTest, ClickAnywhereOnCardOpensItsProductLiterallyNamed) {
    // A name that would be a format string and an ID suffix if it were handed to ImGui as one.
    const std::string odd = "%s %n ##x";
    auto h = open(products({{"notes", "云笔记"}, {"odd", odd.c_str()}}));
    const auto card = h->find(odd);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->raw_label, odd);

    h->hover(card->rect.GetCenter());
    EXPECT_EQ(h->cursor(), ImGuiMouseCursor_Hand);

    ASSERT_TRUE(h->place_order());
    // On the title, well away from the pill.
    ASSERT_TRUE(h->click_at(ImVec2(card->rect.Min.x + 45.0f, card->rect.Max.y - 85.0f)));
    ASSERT_TRUE(h->app().nav.selected);
    EXPECT_EQ(*h->app().nav.selected, "odd");
    EXPECT_FALSE(h->app().order.order());
    EXPECT_TRUE(h->find(odd));  // the page title, drawn as data
    EXPECT_FALSE(h->shows("云笔记"));

    ASSERT_TRUE(h->click("← 产品墙"));
    EXPECT_FALSE(h->app().nav.selected);
    EXPECT_TRUE(h->shows("云笔记"));
}

TEST_F(WallTest, FooterShowsSiteDocumentAndCopiesContacts) {
    auto h = open(products({{"notes", "云笔记"}}), {.site = SITE, .display = ImVec2(960, 1400)});
    for (const char* shown : {"Orvel 工作室", "好用的小软件", "我们做桌面软件。", "联系我们", "邮箱", "hi@orvel.example", "QQ 123456"})
        EXPECT_TRUE(h->shows(shown)) << shown;
    EXPECT_FALSE(h->shows("电话"));  // no value, no row
    ASSERT_EQ(h->find_all("复制").size(), 2u);

    // The label cell is 46 wide; without a label the value starts at the column edge.
    const float left = h->find("云笔记")->rect.Min.x;
    EXPECT_NEAR(h->find("hi@orvel.example")->rect.Min.x, left + 46.0f + 8.0f, 0.5f);
    EXPECT_NEAR(h->find("QQ 123456")->rect.Min.x, left, 0.5f);

    ASSERT_TRUE(h->click("复制", 1));
    EXPECT_EQ(h->clipboard(), "QQ 123456");
    ASSERT_TRUE(h->click("复制", 0));
    EXPECT_EQ(h->clipboard(), "hi@orvel.example");
}

TEST_F(WallTest, LongContactLabelWidensTheLabelColumnOfEveryRow) {
    const json site = {{"contacts", {{{"label", "邮箱"}, {"value", "a@b.c"}}, {{"label", "工作时间"}, {"value", "9-18"}}}}};
    auto h = open(products({{"notes", "云笔记"}}), {.site = site, .display = ImVec2(960, 1200)});
    const auto short_value = h->find("a@b.c");
    const auto long_value = h->find("9-18");
    ASSERT_TRUE(short_value && long_value);
    EXPECT_NEAR(short_value->rect.Min.x, long_value->rect.Min.x, 0.5f);
    // Four characters at size 14 do not fit in 46.
    EXPECT_GT(long_value->rect.Min.x, h->find("云笔记")->rect.Min.x + 46.0f + 8.0f + 0.5f);
}

TEST_F(WallTest, LongContactValueWrapsBeforeItsCopyButton) {
    std::string value;
    while (value.size() < 200) value += "contact" + std::to_string(value.size()) + "@";  // no blank
    value.resize(200);
    const json site = {{"contacts", {{{"label", "邮箱"}, {"value", value}}, {{"label", "QQ"}, {"value", "123"}}}}};
    auto h = open(products({{"notes", "云笔记"}}), {.site = site, .display = ImVec2(960, 1400)});
    const float right = h->find("云笔记")->rect.Max.x;  // the column's right edge
    const auto text = h->find(value);
    const auto copy = h->find("复制", 0);
    ASSERT_TRUE(text && copy);
    EXPECT_LE(copy->rect.Max.x, right + 0.5f);
    EXPECT_LE(text->rect.Max.x, copy->rect.Min.x);
    EXPECT_GT(text->rect.GetHeight(), 3.0f * px(text_size::body));  // wrapped, not cut
    // The next row starts below the whole value.
    EXPECT_GE(h->find("123")->rect.Min.y, text->rect.Max.y);
    ASSERT_TRUE(h->click("复制", 0));
    EXPECT_EQ(h->clipboard(), value);
}

// Every vertex painted in the accent's colour (any alpha: the column is dimmed while busy): the
// loading spinner's arc, the only accent on the loading wall.
std::vector<ImVec2> accent_vertices() {
    std::vector<ImVec2> found;
    const ImU32 accent = rgb(palette::accent);
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer)
            if ((v.col & ~IM_COL32_A_MASK) == (accent & ~IM_COL32_A_MASK)) found.push_back(v.pos);
    return found;
}

TEST_F(WallTest, LoadingSpinnerTurnsOnlyWhileTheLoadIsInFlight) {
    struct Case {
        const char* name;
        int catalog_status;  // 0: the load is held in flight; 200: an empty list; else a failed load
        bool turns;
    };
    for (const Case c : {Case{"in flight", 0, true}, Case{"empty", 200, false}}) {
        SCOPED_TRACE(c.name);
        shop.set_catalog({{"products", json::array()}});
        shop.force_status("/api/catalog", c.catalog_status == 200 ? 0 : c.catalog_status);
        if (c.catalog_status == 0) shop.close_gate();
        save_server(dir / std::string(SETTINGS_FILE_NAME), shop.url());
        testing::HeadlessUi h(dir.path());
        h.frame();
        if (c.catalog_status != 0) {
            ASSERT_TRUE(h.settle());
        }
        // The catalogue has a slot of its own: the window is never busy for it.
        ASSERT_FALSE(h.app().foreground.busy);
        ASSERT_EQ(h.app().catalogue.loading(), c.turns);
        h.frames(2);
        ASSERT_TRUE(h.shows("正在加载产品…"));

        h.ui().take_repaint_deadline();
        h.frame();
        const auto arc = accent_vertices();
        ASSERT_FALSE(arc.empty());
        const auto deadline = h.ui().take_repaint_deadline();
        if (c.turns) {
            // The frames the request in flight asks for turn it.
            ASSERT_TRUE(deadline);
            EXPECT_LE(*deadline - h.ui().now(), std::chrono::milliseconds(120));
        } else {
            EXPECT_FALSE(deadline) << "an ended load must not keep the window drawing";
        }
        // A frame drawn later for any reason (a mouse move) shows it turned on, or where it stood.
        h.frame_after(std::chrono::milliseconds(300));
        EXPECT_EQ(accent_vertices() != arc, c.turns);
        shop.open_gate();
        ASSERT_TRUE(h.settle());
    }
    // Once cards are shown nothing of it remains.
    auto h = open(products({{"notes", "云笔记"}}));
    h->ui().take_repaint_deadline();
    h->frame();
    EXPECT_FALSE(h->ui().take_repaint_deadline());
}

TEST_F(WallTest, CardTitleIsPaintedInTheRegularFace) {
    // Latin text: the bold face's letters are clearly wider than the regular ones.
    auto h = open(products({{"notes", "Notes Pro Max"}}));
    const ImRect card = h->find("Notes Pro Max")->rect;
    // The title is the card's only pure white paint; its glyph quads give its painted width.
    float left = FLT_MAX, right = -FLT_MAX;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer)
            if (v.col == IM_COL32_WHITE && card.Contains(v.pos)) {
                left = std::min(left, v.pos.x);
                right = std::max(right, v.pos.x);
            }
    ASSERT_LT(left, right);
    const auto painted_width = [&](ImFont* font) {
        return font->CalcTextSizeA(33.0f, FLT_MAX, 0.0f, "Notes Pro Max").x;
    };
    const float regular = painted_width(h->app().res.fonts.regular);
    const float bold = painted_width(h->app().res.fonts.bold);
    ASSERT_GT(bold - regular, 6.0f);
    EXPECT_NEAR(right - left, regular, 3.0f);
}

TEST_F(WallTest, WithoutSiteDocumentFooterIsTheDefaultBrandOnly) {
    auto h = open(products({{"notes", ""}}));
    EXPECT_TRUE(h->shows("notes"));  // an empty name shows the id
    EXPECT_TRUE(h->shows("Orvelle"));
    EXPECT_FALSE(h->shows("联系我们"));
    EXPECT_FALSE(h->shows("复制"));
}

}  // namespace
}  // namespace orvel
