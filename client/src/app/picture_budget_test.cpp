// Pictures far from what is drawn give back their textures beyond a budget, and come back from
// their disk copy (or the bytes kept where there is none) before they are in sight again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/images.hpp"
#include "image/image.hpp"
#include "imgui_internal.h"
#include "store_fixture.hpp"

namespace orvel {
namespace {

using nlohmann::json;
using testing::HeadlessUi;
using testing::StoreTest;
using testing::TempDir;
using namespace std::chrono_literals;

constexpr int PRODUCTS = 30;
constexpr int SIDE = 64;  // below the picture box: textures keep this size
constexpr std::size_t TEXTURE = SIDE * SIDE * 4;
constexpr std::size_t BUDGET_PICTURES = 3;
constexpr float SCREEN = 880.0f;  // the display's height
// Wheel notches that scroll the wall by a little less than a screen (75 pixels a notch).
constexpr float NOTCHES_PER_SCREEN = 11.0f;
// The visible area is the central panel's, below the top bar, so a card's distance as a test
// reckons it from the window's edges is off by up to this much.
constexpr float MARGIN = 150.0f;

std::string hero_name(int i) { return "h" + std::to_string(i) + ".png"; }
std::string hero(int i) { return "/img/" + hero_name(i); }
std::string title(int i) { return "产品" + std::to_string(i); }

std::string distinct_png(int i) {
    RgbaImage image{SIDE, SIDE, std::vector<std::uint8_t>(TEXTURE, static_cast<std::uint8_t>(i * 7))};
    const auto png = encode_png(image);
    return {png.begin(), png.end()};
}

json wall_products() {
    json list = json::array();
    for (int i = 0; i < PRODUCTS; ++i)
        list.push_back({{"app", "p" + std::to_string(i)},
                        {"name", title(i)},
                        {"hero", hero(i)},
                        {"plans", {{{"id", "m"}, {"name", "月付"}, {"price", 9}}}}});
    return list;
}

struct PictureBudgetTest : StoreTest {
    std::unique_ptr<HeadlessUi> h;

    // The wall with every picture shown once; `cache_off` leaves the disk cache unmakeable.
    void open_wall(bool cache_off = false, bool signed_in = false) {
        for (int i = 0; i < PRODUCTS; ++i) shop.set_image(hero_name(i), distinct_png(i));
        if (cache_off) TempDir::write(dir / std::string(PICTURE_CACHE_DIR_NAME), "not a folder");
        h = open(wall_products(), {.signed_in = signed_in});
        cache().budget = BUDGET_PICTURES * TEXTURE;
        ASSERT_TRUE(h->run_until([&] { return count(ImageState::Kind::Ready) == PRODUCTS && cache().uploading.empty(); }));
    }

    ImageCache& cache() { return h->app().images; }
    const ImageState& state(int i) { return cache().entries.at(hero(i)); }
    int count(ImageState::Kind kind) {
        return static_cast<int>(std::count_if(cache().entries.begin(), cache().entries.end(),
                                              [kind](const auto& e) { return e.second.kind == kind; }));
    }

    // How far card i lies from the visible part of the window in the last frame, in pixels.
    float distance(int i) const {
        for (const auto& item : h->items())
            if (item.name == title(i)) return std::max({0.0f, item.rect.Min.y - SCREEN, -item.rect.Max.y});
        ADD_FAILURE() << "card " << i << " was not drawn";
        return 0.0f;
    }

    // Cards whose distance is clearly inside or outside two screens (borderline cards are left out).
    std::vector<int> cards_near() const {
        std::vector<int> out;
        for (int i = 0; i < PRODUCTS; ++i)
            if (distance(i) < KEEP_SCREENS * SCREEN - MARGIN) out.push_back(i);
        return out;
    }
    std::vector<int> cards_far() const {
        std::vector<int> out;
        for (int i = 0; i < PRODUCTS; ++i)
            if (distance(i) > KEEP_SCREENS * SCREEN + MARGIN) out.push_back(i);
        return out;
    }

    void scroll_to_end() { h->wheel(ImVec2(480, 500), -400.0f); }
    void scroll_to_top() { h->wheel(ImVec2(480, 500), 400.0f); }

    // Until nothing is being read, decoded or uploaded.
    bool pictures_settled() {
        return h->run_until([&] {
            return cache().downloads->workers() == 0 && cache().queue->empty() && cache().uploading.empty() &&
                   count(ImageState::Kind::Loading) == 0;
        });
    }

    std::size_t requests_for(int i) const { return shop.count(hero(i)); }
};

// Over time and distance: pictures on or near the screen keep their textures however long; far
// ones keep theirs until their time has passed, and then only the most recent within the budget.
TEST_F(PictureBudgetTest, FarPicturesGoAfterTheirTimeNearOnesStay) {
    ASSERT_NO_FATAL_FAILURE(open_wall());
    const std::vector<int> near_cards = cards_near();
    const std::vector<int> far_cards = cards_far();
    ASSERT_GE(near_cards.size(), 5u);
    ASSERT_GE(far_cards.size(), 15u);
    struct Step {
        const char* what;
        std::chrono::milliseconds advance;
        bool far_released;
    };
    const Step steps[] = {
        {"just arrived", 0ms, false},
        {"not yet long enough", RELEASE_AFTER - 100ms, false},
        {"long enough", 200ms, true},
        {"much later", 10min, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        h->advance(step.advance);
        h->frames(2);
        for (int i : near_cards) EXPECT_EQ(state(i).kind, ImageState::Kind::Ready) << "near card " << i;
        int released = 0;
        for (int i : far_cards) released += state(i).kind == ImageState::Kind::Released;
        const int expected = step.far_released ? static_cast<int>(far_cards.size() - BUDGET_PICTURES) : 0;
        // Borderline cards are counted in neither list, so the budget may hold one of them instead.
        EXPECT_GE(released, expected - 1);
        EXPECT_LE(released, expected);
        EXPECT_EQ(count(ImageState::Kind::Released), released) << "a near card went";
    }
}

// The most recently near pictures are those the budget keeps: after scrolling from the top to the
// end, the first cards are the oldest and go first.
TEST_F(PictureBudgetTest, TheBudgetKeepsTheMostRecentlyNear) {
    ASSERT_NO_FATAL_FAILURE(open_wall());
    // Scrolled down a screen at a time, so the cards passed were near one after another.
    for (int step = 0; step < 12; ++step) {
        h->advance(1s);
        h->wheel(ImVec2(480, 500), -NOTCHES_PER_SCREEN);
        ASSERT_TRUE(pictures_settled());
    }
    h->advance(RELEASE_AFTER);
    h->frames(2);
    const int first_near = cards_near().front();
    std::vector<int> above;  // far cards above the view, the nearest last
    for (int i : cards_far())
        if (i < first_near) above.push_back(i);
    ASSERT_GE(above.size(), BUDGET_PICTURES + 2);
    for (std::size_t k = 0; k < above.size(); ++k) {
        const bool recent = k + BUDGET_PICTURES >= above.size();
        EXPECT_EQ(state(above[k]).kind, recent ? ImageState::Kind::Ready : ImageState::Kind::Released) << "card " << above[k];
    }
}

// A picture let go and nearing the view again comes back before it is in sight: from its disk
// copy without asking the server, from its kept bytes where the cache is off, and, when its disk
// copy was deleted meanwhile, downloaded again.
TEST_F(PictureBudgetTest, ReleasedPicturesComeBackBeforeTheyAreSeen) {
    struct Case {
        const char* what;
        bool cache_off;
        bool delete_copy;
    };
    const Case cases[] = {
        {"disk copy", false, false},
        {"cache off: the bytes kept in memory", true, false},
        {"disk copy deleted", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.reset();
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        ASSERT_NO_FATAL_FAILURE(open_wall(c.cache_off));
        EXPECT_EQ(cache().pictures->has_copy(state(0).url), !c.cache_off);
        scroll_to_end();
        h->advance(RELEASE_AFTER + 1s);
        h->frames(2);
        std::vector<int> gone;
        for (int i = 0; i < PRODUCTS; ++i)
            if (state(i).kind == ImageState::Kind::Released) gone.push_back(i);
        ASSERT_FALSE(gone.empty());
        ASSERT_EQ(gone.front(), 0);
        if (c.delete_copy) std::filesystem::remove(h->app().catalogue.disk->file_for(state(0).url));
        std::vector<std::size_t> before;
        for (int i = 0; i < PRODUCTS; ++i) before.push_back(requests_for(i));

        // Back up a screen at a time: each step's pictures are made again while they are still a
        // screen or more away, so no card in sight is ever without its picture.
        for (int step = 0; step < 20 && distance(0) > 0.0f; ++step) {
            h->wheel(ImVec2(480, 500), NOTCHES_PER_SCREEN);
            EXPECT_FALSE(cache().loading_in_view) << "a card in sight waits for its picture at step " << step;
            ASSERT_TRUE(pictures_settled());
            for (int i : cards_near()) EXPECT_EQ(state(i).kind, ImageState::Kind::Ready) << "card " << i;
        }
        EXPECT_EQ(distance(0), 0.0f);
        for (int i : gone) {
            const std::size_t again = c.delete_copy && i == 0 ? 1 : 0;
            EXPECT_EQ(requests_for(i), before[static_cast<std::size_t>(i)] + again) << "card " << i;
        }
    }
}

// The logo and the payment code are not catalogue pictures: however long they go undrawn, they
// keep their textures.
TEST_F(PictureBudgetTest, LogoAndPaymentCodeStay) {
    shop.set_order_reply({{"order", {{"amount", 9}, {"planName", "月付"}}},
                          {"qr", {{"qr", "data:image/png;base64," + encode_base64(testing::chequer_png(), 0)}}}});
    ASSERT_NO_FATAL_FAILURE(open_wall(false, true));
    ASSERT_TRUE(h->place_order("p0", "m"));
    show_page(*h, "p0");
    ASSERT_TRUE(h->app().order.qr());
    h->app().nav.selected.reset();
    h->frames(2);
    scroll_to_end();
    for (int i = 0; i < 3; ++i) {
        h->advance(10min);
        h->frames(2);
    }
    ASSERT_GT(count(ImageState::Kind::Released), 0);
    ASSERT_TRUE(h->app().res.logo);
    ASSERT_TRUE(h->app().order.qr());
    EXPECT_EQ(h->app().res.logo->ref()._TexData->Status, ImTextureStatus_OK);
    EXPECT_EQ(h->app().order.qr()->ref()._TexData->Status, ImTextureStatus_OK);
}

// With no budget and no delay, every frame lets go of whatever it did not ask for: the headless
// renderer, which resolves every texture a draw command names, sees no texture destroyed before
// the last frame that drew it, while pages open and close and the wall jumps end to end.
TEST_F(PictureBudgetTest, ReleasedTexturesOutliveTheirLastFrame) {
    ASSERT_NO_FATAL_FAILURE(open_wall());
    cache().budget = 0;
    cache().release_after = 0s;
    const auto textures = [] { return ImGui::GetPlatformIO().Textures.Size; };
    const int all = textures();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(h->click(title(1)));  // the frame of the click draws the card's picture
        ASSERT_TRUE(h->app().nav.selected);
        h->frames(2);
        h->app().nav.selected.reset();
        scroll_to_end();
        scroll_to_top();
        ASSERT_TRUE(pictures_settled());
    }
    h->frames(4);
    // What stays is what lies near the screen; the rest has been destroyed and freed.
    EXPECT_LT(textures(), all - 10);
    for (int i : cards_near()) EXPECT_EQ(state(i).kind, ImageState::Kind::Ready) << "card " << i;
    EXPECT_TRUE(h->ui().textures().empty());
}

}  // namespace
}  // namespace orvel
