// The catalogue on links that fail: the wall kept from last time on the first frame of a start
// that cannot reach the shop, only for its own address and never a no-store or damaged copy; a
// failed load tried again by itself within its backoff, and at once on "重试".
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/catalogue_load.hpp"
#include "files/local_files.hpp"
#include "headless_ui.hpp"
#include "image/image.hpp"
#include "net/kept_wall.hpp"
#include "screens/screens.hpp"
#include "temp_dir.hpp"
#include "test_shop.hpp"
#include "widgets/drawing.hpp"
#include "widgets/theme.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::HeadlessUi;
using testing::TempDir;
using testing::TestShop;

std::string png_of(int w, int h, std::uint8_t grey) {
    const auto png = encode_png(RgbaImage{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4), grey)});
    return {png.begin(), png.end()};
}

const json SITE = {{"brand", "上次的工作室"}};

json two_products() {
    return json::array({{{"app", "notes"}, {"name", "云笔记"}, {"hero", "/img/notes.png"}},
                        {{"app", "clock"}, {"name", "心流时钟"}, {"hero", "/img/clock.png"}}});
}

int placeholder_vertices() {
    int n = 0;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer) n += v.col == ui::paint(palette::card_placeholder);
    return n;
}

bool texture_drawn(const ImTextureRef& texture) {
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawCmd& cmd : list->CmdBuffer)
            if (cmd.TexRef._TexData == texture._TexData) return true;
    return false;
}

struct KeptWallTest : ::testing::Test {
    TempDir dir;
    std::unique_ptr<TestShop> shop = std::make_unique<TestShop>();
    std::string address;

    void SetUp() override {
        shop->set_catalog({{"products", two_products()}});
        shop->set_site(SITE);
        shop->set_image("notes.png", png_of(64, 32, 90));
        shop->set_image("clock.png", png_of(64, 32, 160));
        address = shop->url();
        save_server(dir / std::string(SETTINGS_FILE_NAME), address);
    }

    // A first start that shows the live wall and every picture of it.
    void first_start() {
        HeadlessUi h(dir.path());
        ASSERT_TRUE(h.settle());
        ASSERT_TRUE(h.run_until([&] {
            const auto& e = h.app().images.entries;
            return e.count("/img/notes.png") && e.count("/img/clock.png") &&
                   e.at("/img/notes.png").kind == ImageState::Kind::Ready &&
                   e.at("/img/clock.png").kind == ImageState::Kind::Ready;
        }));
    }

    // The shop goes away: its address refuses every connection from now on.
    void shop_down() { shop.reset(); }

    std::filesystem::path kept_file(const std::string& url) const {
        return PictureCache(dir / std::string(PICTURE_CACHE_DIR_NAME)).file_for(url);
    }
};

TEST_F(KeptWallTest, AStartWithTheShopDownDrawsTheLastWallWithItsPicturesOnItsFirstFrame) {
    first_start();
    shop_down();
    HeadlessUi h(dir.path());
    h.frame();
    // ImGui draws nothing of a window on the frame it first appears; the first frame that shows the
    // wall must show its pictures, never a placeholder.
    for (int i = 0; i < 3 && ImGui::GetDrawData()->CmdListsCount <= 1; ++i) h.frame();
    EXPECT_EQ(placeholder_vertices(), 0);
    EXPECT_TRUE(h.shows("云笔记"));
    EXPECT_TRUE(h.shows("心流时钟"));
    EXPECT_TRUE(h.shows("上次的工作室"));
    for (const char* hero : {"/img/notes.png", "/img/clock.png"}) {
        SCOPED_TRACE(hero);
        const ImageState& state = h.app().images.entries.at(hero);
        ASSERT_EQ(state.kind, ImageState::Kind::Ready);
        EXPECT_TRUE(texture_drawn(state.texture->ref()));
    }
    // The window was never busy for it, and once the check has failed it says so, with "重试".
    EXPECT_FALSE(h.app().foreground.busy);
    ASSERT_TRUE(h.settle());
    h.frames(2);
    EXPECT_TRUE(h.shows(OFFLINE_NOTICE_TEXT));
    EXPECT_TRUE(h.shows("重试"));
    EXPECT_TRUE(h.shows("云笔记"));
    EXPECT_FALSE(h.app().foreground.status_line) << "the notice says it";
    // "重试" asks at once and, failing again, says why.
    ASSERT_TRUE(h.click("重试"));
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(h.app().foreground.status_line);
    EXPECT_EQ(h.app().foreground.status_line->text, CONNECT_ERROR);
}

TEST_F(KeptWallTest, TheLiveAnswerConfirmsOrReplacesTheKeptWall) {
    first_start();
    {
        // Unchanged: asked with its validator, answered 304, the kept wall stays and is live now.
        HeadlessUi h(dir.path());
        ASSERT_TRUE(h.settle());
        h.frames(2);
        EXPECT_FALSE(h.app().catalogue.from_last_time);
        EXPECT_TRUE(h.shows("云笔记"));
        EXPECT_FALSE(h.shows(OFFLINE_NOTICE_TEXT));
        const auto requests = shop->requests();
        const auto last_catalog = std::find_if(requests.rbegin(), requests.rend(),
                                               [](const auto& r) { return r.path == "/api/catalog"; });
        ASSERT_NE(last_catalog, requests.rend());
        EXPECT_TRUE(last_catalog->has_header("If-None-Match"));
        for (const auto& r : requests) EXPECT_FALSE(r.has_header("Authorization")) << r.path;
    }
    // Changed: the new list replaces the old one whole.
    shop->set_catalog({{"products", json::array({{{"app", "new"}, {"name", "新产品"}}})}});
    HeadlessUi h(dir.path());
    ASSERT_TRUE(h.settle());
    h.frames(2);
    EXPECT_TRUE(h.shows("新产品"));
    EXPECT_FALSE(h.shows("云笔记"));
}

TEST_F(KeptWallTest, NothingIsKeptForAnotherAddressOrWhenNoStoreOrDamaged) {
    struct Case {
        const char* what;
        std::function<void(KeptWallTest&)> before_first_start;
        std::function<void(KeptWallTest&)> after_first_start;
    };
    const Case cases[] = {
        {"another address", {},
         [](KeptWallTest& t) { save_server(t.dir / std::string(SETTINGS_FILE_NAME), t.address + "/other"); }},
        {"no-store", [](KeptWallTest& t) { t.shop->set_document_cache_control("no-store"); }, {}},
        {"damaged", {},
         [](KeptWallTest& t) {
             const auto file = t.kept_file(catalog_url(t.address));
             ASSERT_TRUE(std::filesystem::exists(file));
             std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(-10, std::ios::end);
             f.write("XXXXXXXXXX", 10);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir / std::string(PICTURE_CACHE_DIR_NAME));
        shop = std::make_unique<TestShop>();
        SetUp();
        if (c.before_first_start) c.before_first_start(*this);
        first_start();
        if (c.after_first_start) c.after_first_start(*this);
        shop_down();
        HeadlessUi h(dir.path());
        h.frame();
        EXPECT_FALSE(h.shows("云笔记"));
        EXPECT_TRUE(h.app().catalogue.products.empty());
    }
}

struct CatalogueRetryTest : ::testing::Test {
    TempDir dir;
    TestShop shop;

    std::unique_ptr<HeadlessUi> start(Backoff backoff) {
        shop.set_catalog({{"products", two_products()}});
        save_server(dir / std::string(SETTINGS_FILE_NAME), shop.url());
        auto h = std::make_unique<HeadlessUi>(dir.path());
        h->app().catalogue.backoff = backoff;
        return h;
    }
};

TEST_F(CatalogueRetryTest, AShopThatComesBackFillsTheWallWithNoKeyPressed) {
    shop.force_status("/api/catalog", 503);
    auto h = start(Backoff{200ms, 1s});
    ASSERT_TRUE(h->settle());
    h->frames(2);
    // With nothing kept: the reason, that it tries again by itself, and "重试" instead of a spinner.
    EXPECT_TRUE(h->shows("目录暂不可用"));
    EXPECT_TRUE(h->shows("重试"));
    EXPECT_FALSE(h->shows("正在加载产品…"));
    // Waiting for its next try, the window rests: no frame is asked for.
    h->ui().take_repaint_deadline();
    h->frame();
    EXPECT_FALSE(h->ui().take_repaint_deadline());
    // Tries at 0, 0.2, 0.6 and 1.4 s at the most in 1.5 s.
    const auto down_since = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1500ms);
    const std::size_t tries = shop.count("/api/catalog");
    EXPECT_GE(tries, 2u);
    EXPECT_LE(tries, 4u);
    shop.force_status("/api/catalog", 0);
    ASSERT_TRUE(h->run_until([&] { return !h->app().catalogue.products.empty(); }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - down_since, 1500ms + 1s + 500ms) << "within the backoff";
    h->frames(2);
    EXPECT_TRUE(h->shows("云笔记"));
    ASSERT_TRUE(h->app().foreground.status_line);
    EXPECT_EQ(h->app().foreground.status_line->text, CATALOGUE_BACK_TEXT);
    EXPECT_FALSE(h->app().foreground.status_line->is_error);
}

TEST_F(CatalogueRetryTest, RetryAndTheWindowsFocusAskAtOnce) {
    struct Case {
        const char* what;
        std::function<void(HeadlessUi&)> act;
    };
    const Case cases[] = {
        {"重试", [](HeadlessUi& h) { ASSERT_TRUE(h.click("重试")); }},
        {"focus back", [](HeadlessUi& h) { h.ui().note_focus_gained(); h.frame(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir / std::string(PICTURE_CACHE_DIR_NAME));
        shop.force_status("/api/catalog", 503);
        auto h = start(CATALOGUE_BACKOFF);
        ASSERT_TRUE(h->settle());
        h->frames(2);
        const std::size_t before = shop.count("/api/catalog");
        shop.force_status("/api/catalog", 0);
        const auto acted = std::chrono::steady_clock::now();
        c.act(*h);
        ASSERT_TRUE(h->run_until([&] { return !h->app().catalogue.products.empty(); }));
        EXPECT_LT(std::chrono::steady_clock::now() - acted, CATALOGUE_BACKOFF.first);
        EXPECT_EQ(shop.count("/api/catalog"), before + 1);
    }
}

}  // namespace
}  // namespace orvel
