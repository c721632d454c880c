// The monitor's content scale: at scale 2 every screen is laid out exactly as at scale 1, twice as
// large, and every text still fits its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "app/requests.hpp"
#include "widgets/theme.hpp"
#include "store_fixture.hpp"

namespace orvel {
namespace {

using nlohmann::json;
using testing::HeadlessUi;
using testing::StoreTest;
using testing::UiItem;

const json SITE = {{"brand", "Orvel 工作室"},
                   {"tagline", "好用的小软件"},
                   {"intro", "我们做桌面软件。"},
                   {"contacts", {{{"label", "邮箱"}, {"value", "hi@orvel.example"}}, {{"value", "QQ 123456"}}}}};

json catalogue() {
    return json::array(
        {{{"app", "notes"},
          {"name", "云笔记"},
          {"tagline", "随手记下每个想法"},
          {"desc", "多端同步的笔记软件。"},
          {"plans",
           {{{"id", "m"}, {"name", "月付"}, {"price", 19.9}, {"note", "按月续费,随时取消"}},
            {{"id", "y"}, {"name", "年付"}, {"price", 199}}}}},
         {{"app", "suite"},
          {"name", "套件"},
          {"compare",
           {{"tiers", {{{"name", "基础"}, {"price", "¥0"}}, {{"name", "专业"}, {"price", "¥99"}, {"plan", "pro"}}}},
            {"features", {{{"name", "同步"}, {"values", {"—", "✓"}}}, {{"name", "空间"}, {"values", {"1G", "100G"}}}}}}}}});
}

// Every labelled item of a frame, keyed by label and occurrence.
std::map<std::pair<std::string, int>, ImRect> labelled(const HeadlessUi& h) {
    std::map<std::pair<std::string, int>, ImRect> out;
    std::map<std::string, int> seen;
    for (const UiItem& item : h.items()) {
        // ImGui's implicit "Debug" window is not ours and keeps its fixed place.
        if (item.label.empty() || item.label == "Debug") continue;
        out[{item.label, seen[item.label]++}] = item.rect;
    }
    return out;
}

struct ScaleTest : StoreTest {
    // The same screens at scale 1 in a 960 x 880 window and at scale 2 in a 1920 x 1760 one.
    std::map<std::pair<std::string, int>, ImRect> screen(float scale, const std::function<void(HeadlessUi&)>& show) {
        // One headless context at a time: each owns the current ImGui context while it lives.
        auto h = open(catalogue(), {.site = SITE, .display = ImVec2(960, 880) * scale, .scale = scale, .signed_in = true});
        show(*h);
        return labelled(*h);
    }

    void compare_screens(const std::function<void(HeadlessUi&)>& show) {
        const auto small = screen(1.0f, show);
        const auto large = screen(2.0f, show);
        ASSERT_GT(small.size(), 5u);
        for (const auto& [key, rect] : small) {
            SCOPED_TRACE(key.first + " #" + std::to_string(key.second));
            const auto it = large.find(key);
            ASSERT_NE(it, large.end()) << "missing at scale 2";
            const ImRect& big = it->second;
            // ImGui rounds font sizes to whole pixels (13.5 points is a 14-pixel font at scale 1,
            // 27 pixels at scale 2) and hints glyphs at each size, so a text's width may differ a
            // little from twice its width; positions add such differences up along a row. A size
            // that missed the scale would be off by half.
            const auto close = [](float twice, float got) { return std::abs(got - twice) <= 4.0f + 0.08f * std::abs(twice); };
            EXPECT_PRED2(close, 2.0f * rect.Min.x, big.Min.x);
            EXPECT_PRED2(close, 2.0f * rect.Min.y, big.Min.y);
            EXPECT_PRED2(close, 2.0f * rect.GetWidth(), big.GetWidth());
            EXPECT_PRED2(close, 2.0f * rect.GetHeight(), big.GetHeight());
            // Nothing runs off the window's right edge.
            EXPECT_LE(big.Max.x, 1920.0f + 0.5f);
        }
    }
};

TEST_F(ScaleTest, WallAndFooterDoubleAtScaleTwo) {
    compare_screens([](HeadlessUi&) {});
}

TEST_F(ScaleTest, ProductPagesDoubleAtScaleTwo) {
    for (const char* id : {"notes", "suite"}) {
        SCOPED_TRACE(id);
        compare_screens([id](HeadlessUi& h) { show_page(h, id); });
    }
}

TEST_F(ScaleTest, OrderPanelAndAccountWindowDoubleAtScaleTwo) {
    compare_screens([](HeadlessUi& h) {
        show_page(h, "notes");
        ASSERT_TRUE(h.place_order("notes", "m"));
        h.app().nav.show_account = true;
        h.frames(3);
    });
}

TEST_F(ScaleTest, TextsAreRasterisedAtTheScaledSize) {
    auto two = open(catalogue(), {.display = ImVec2(1920, 1760), .scale = 2.0f});
    ImGui::NewFrame();
    ImGui::PushFont(two->app().res.fonts.regular, text_size::body.points());
    // A 15-point body text is a 30-pixel font, not a 15-pixel one stretched.
    EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 30.0f);
    EXPECT_FLOAT_EQ(ImGui::GetFontBaked()->Size, 30.0f);
    ImGui::PopFont();
    ImGui::EndFrame();
}

}  // namespace
}  // namespace orvel
