// The font atlas held within a small texture, as Windows' own OpenGL 1.1 holds it at 200 %
// scaling: the whole App drawn headless at scale 2 against a loopback shop whose screens need many
// Chinese glyphs, the atlas emptied only when a glyph found no room and the glyphs that missed
// drawn after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "fonts/atlas_room.hpp"
#include "imgui_internal.h"
#include "store_fixture.hpp"

namespace orvel {
namespace {

using nlohmann::json;
using testing::HeadlessUi;
using testing::StoreTest;
using namespace std::chrono_literals;

// Common characters, each once: every card and page below draws glyphs no other one draws.
const std::u32string HANZI =
    U"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定"
    U"行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其"
    U"些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建"
    U"月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接"
    U"知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处府研信感步每安深完受达世名议市写车海美石万"
    U"百千听读课语言笑哭爱恨春夏秋冬风雨雪云花草树林河湖江桥城村街店门窗床桌椅书笔纸画歌舞球鱼鸟马牛羊猪狗猫虎龙蛇鸡鸭"
    U"蛋米茶酒汤饭菜糖盐油红黄蓝绿白黑紫灰早晚午夜今昨星周节假旅游照片影音乐戏朋友妈爸哥姐弟妹爷奶叔阿姨医院校银超商场"
    U"飞火站票钱块元快慢冷热远近左右东南北";

// `count` characters of HANZI from `from` on.
std::string hanzi(std::size_t from, std::size_t count) {
    std::string out;
    for (char32_t c : HANZI.substr(from, count)) {
        // Everything above is in the Basic Multilingual Plane's CJK block: three bytes each.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// A wall of one card, whose page describes the product in `count` characters of HANZI from
// `from` on.
json shop_of(std::size_t from, std::size_t count) {
    return json::array({{{"app", "page"}, {"name", "Page"}, {"desc", hanzi(from, count)}}});
}

// What ImGui's atlas writes in a baked font's index for a codepoint it looked for and did not get
// (imgui_draw.cpp keeps the name to itself).
constexpr ImU16 GLYPH_NOT_FOUND = 0xFFFE;

// Glyphs that the fonts drawn in the last frame have and that are missing from the atlas
// nevertheless: asked for, found no room, and marked as absent.
int missing_glyphs() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ImFontAtlasBuilder* builder = atlas.Builder;
    int missing = 0;
    for (int n = 0; n < builder->BakedPool.Size; ++n) {
        ImFontBaked& baked = builder->BakedPool[n];
        if (baked.WantDestroy || baked.LastUsedFrame != builder->FrameCount) continue;
        for (int c = 0; c < baked.IndexLookup.Size; ++c) {
            if (baked.IndexLookup[c] != GLYPH_NOT_FOUND) continue;
            for (ImFontConfig* src : baked.ContainerFont->Sources) {
                const ImFontLoader* loader = src->FontLoader ? src->FontLoader : atlas.FontLoader;
                if (loader->FontSrcContainsGlyph(&atlas, src, static_cast<ImWchar>(c))) {
                    ++missing;
                    break;
                }
            }
        }
    }
    return missing;
}

// How full the atlas's texture is with glyphs, 0..1.
double atlas_fill() {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const double used = atlas.Builder->RectsPackedSurface - atlas.Builder->RectsDiscardedSurface;
    return used / (static_cast<double>(atlas.TexData->Width) * atlas.TexData->Height);
}

struct AtlasRoomTest : StoreTest {
    std::unique_ptr<HeadlessUi> open_at(int texture_limit, std::size_t characters) {
        return open(shop_of(0, characters), {.display = ImVec2(1920, 1760), .scale = 2.0f, .texture_limit = texture_limit});
    }
    // Ten seconds of the same screen, a frame every 100 ms with the pointer moving over it.
    static void keep_showing(HeadlessUi& h) {
        for (int i = 0; i < 100; ++i) {
            ImGui::GetIO().AddMousePosEvent(200.0f + 15.0f * static_cast<float>(i), 400.0f + 5.0f * static_cast<float>(i % 40));
            h.frame_after(100ms);
        }
    }
};

TEST_F(AtlasRoomTest, OneScreenIsRasterisedAtMostOnceWhileItIsShown) {
    struct Case {
        const char* what;
        std::size_t characters;  // on the page
        bool all_glyphs;         // the page's glyphs fit the texture
    };
    const Case cases[] = {
        {"the page fills most of the texture", 265, true},
        {"the page needs more than the texture holds", 400, false},
    };
    constexpr int LIMIT = 512;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto h = open_at(LIMIT, c.characters);
        ASSERT_TRUE(h->atlas_room());
        ASSERT_EQ(h->atlas_room()->side(), LIMIT);
        const int before = h->atlas_room()->emptied();
        show_page(*h, "page");
        keep_showing(*h);
        EXPECT_LE(h->atlas_room()->emptied() - before, 1);
        EXPECT_LE(ImGui::GetIO().Fonts->TexData->Width, LIMIT);
        if (c.all_glyphs) {
            EXPECT_EQ(missing_glyphs(), 0);
            EXPECT_GT(atlas_fill(), 0.75);
        }
    }
}

// Frames as the window loop draws them while the user does nothing: one at each repaint asked
// for, until none is (at most 50, or 20 s).
void run_idle(HeadlessUi& h) {
    (void)h.ui().take_repaint_deadline();  // those of the frames already drawn
    h.frame();
    for (int i = 0; i < 50; ++i) {
        const auto deadline = h.ui().take_repaint_deadline();
        if (!deadline) return;
        h.frame_after(std::clamp<Clock::duration>(*deadline - h.ui().now(), 1ms, 20s));
    }
}

TEST_F(AtlasRoomTest, GlyphsThatFoundNoRoomAreDrawnOnceTheAtlasIsEmptied) {
    constexpr int LIMIT = 512;
    // Each page fills well over half the texture: the second one shown needs the atlas emptied.
    auto h = open(json::array({{{"app", "a"}, {"name", "A"}, {"desc", hanzi(0, 200)}},
                               {{"app", "b"}, {"name", "B"}, {"desc", hanzi(200, 200)}}}),
                  {.display = ImVec2(1920, 1760), .scale = 2.0f, .texture_limit = LIMIT});
    const AtlasRoom& room = *h->atlas_room();
    show_page(*h, "a");
    run_idle(*h);
    EXPECT_EQ(missing_glyphs(), 0);
    const int before = room.emptied();

    h->advance(5s);
    show_page(*h, "b");
    run_idle(*h);
    EXPECT_EQ(room.emptied(), before + 1);
    EXPECT_EQ(missing_glyphs(), 0);

    // Back to the first page straight away: its glyphs are gone from the atlas and do not fit
    // beside the second's. The atlas waits out the quiet time, then is emptied without any input.
    const Clock::time_point emptied_at = h->ui().now();
    h->advance(100ms);
    show_page(*h, "a");
    EXPECT_EQ(room.emptied(), before + 1);
    EXPECT_GT(missing_glyphs(), 0);
    run_idle(*h);
    EXPECT_EQ(room.emptied(), before + 2);
    EXPECT_EQ(missing_glyphs(), 0);
    EXPECT_GE(h->ui().now() - emptied_at, AtlasRoom::QUIET);
    EXPECT_LT(h->ui().now() - emptied_at, AtlasRoom::QUIET + 1s);
}

}  // namespace
}  // namespace orvel
