// Catalogue picture cache, the logo and the payment QR code.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "app/images.hpp"
#include "files/local_files.hpp"
#include "headless_ui.hpp"
#include "image/image.hpp"
#include "temp_dir.hpp"
#include "test_shop.hpp"

namespace orvel {
namespace {

using testing::HeadlessUi;
using testing::TempDir;
using testing::TestShop;

std::string png_bytes(int w, int h) {
    RgbaImage img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4), 200)};
    const auto png = encode_png(img);
    return {png.begin(), png.end()};
}

// A PNG header that claims a huge picture; the data after it does not matter.
std::string huge_png_header() {
    std::string png = png_bytes(1, 1);
    // IHDR width and height sit at bytes 16..23; the decoder must refuse before allocating.
    const unsigned side = 225000;
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b) png[16 + 4 * i + b] = static_cast<char>((side >> (24 - 8 * b)) & 0xFF);
    return png;
}

std::string base64(const std::string& bytes, bool url_safe, bool line_breaks) {
    std::string text = encode_base64({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, line_breaks ? 76 : 0);
    if (url_safe) {
        std::replace(text.begin(), text.end(), '+', '-');
        std::replace(text.begin(), text.end(), '/', '_');
    }
    return text;
}

struct ImagesTest : ::testing::Test {
    TempDir dir;
    TestShop shop;
    std::unique_ptr<HeadlessUi> h;

    void SetUp() override {
        save_server(dir / std::string(SETTINGS_FILE_NAME), shop.url() + "//");
        h = std::make_unique<HeadlessUi>(dir.path());
        ASSERT_TRUE(h->settle());
    }

    ImageState::Kind load(const std::string& reference) {
        image_for(h->app().images, h->app().connection.server, reference);
        h->run_until([&] { return h->app().images.entries.at(reference).kind != ImageState::Kind::Loading; });
        return h->app().images.entries.at(reference).kind;
    }
};

TEST_F(ImagesTest, OutcomeByResponse) {
    shop.set_image("ok.png", png_bytes(4, 3));
    shop.set_image("big.png", std::string(9'000'000, 'x'));
    shop.set_image("photo.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(100, '\0'));
    shop.set_image("huge.png", huge_png_header());
    shop.set_image("cut.png", png_bytes(64, 64).substr(0, 80));
    struct Case {
        std::string reference;
        ImageState::Kind expected;
    };
    const std::vector<Case> cases = {
        {"/img/ok.png", ImageState::Kind::Ready},  // relative: the address's trailing slashes go
        {shop.url() + "/img/ok.png", ImageState::Kind::Ready},  // absolute
        {"/img/missing.png", ImageState::Kind::Failed},          // 404
        {"/img/big.png", ImageState::Kind::Failed},              // cut off at the byte cap
        {"/img/photo.jpg", ImageState::Kind::Failed},            // a JPEG start with no picture after it
        {"/img/huge.png", ImageState::Kind::Failed},             // absurd declared size
        {"/img/cut.png", ImageState::Kind::Failed},              // truncated
        {"img/ok.png", ImageState::Kind::Failed},                // no separator: a different host part
        {"HTTP://127.0.0.1:1/img/ok.png", ImageState::Kind::Failed},  // scheme case matters: relative
    };
    for (const auto& c : cases) EXPECT_EQ(load(c.reference), c.expected) << c.reference;

    const auto ready = image_for(h->app().images, h->app().connection.server, "/img/ok.png");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->size.x, 4.0f);
    EXPECT_EQ(ready->size.y, 3.0f);
    EXPECT_FALSE(image_for(h->app().images, h->app().connection.server, ""));
    EXPECT_EQ(h->app().images.entries.count(""), 0u);
}

TEST_F(ImagesTest, OneDownloadPerReferenceAndNoRetryOfARefusal) {
    shop.set_image("a.png", png_bytes(2, 2));
    image_for(h->app().images, h->app().connection.server, "/img/a.png");
    image_for(h->app().images, h->app().connection.server, "/img/a.png");
    image_for(h->app().images, h->app().connection.server, "/img/none.png");
    ASSERT_TRUE(h->run_until([&] {
        return h->app().images.entries.at("/img/a.png").kind != ImageState::Kind::Loading &&
               h->app().images.entries.at("/img/none.png").kind != ImageState::Kind::Loading;
    }));
    for (int i = 0; i < 3; ++i) {
        image_for(h->app().images, h->app().connection.server, "/img/a.png");
        image_for(h->app().images, h->app().connection.server, "/img/none.png");
        h->frame();
    }
    EXPECT_EQ(shop.count("/img/a.png"), 1u);
    EXPECT_EQ(shop.count("/img/none.png"), 1u);
    EXPECT_EQ(h->app().images.entries.at("/img/none.png").kind, ImageState::Kind::Failed);
}

int ready_count(App& app) {
    return static_cast<int>(std::count_if(app.images.entries.begin(), app.images.entries.end(),
                                          [](const auto& e) { return e.second.kind == ImageState::Kind::Ready; }));
}

bool wait_for(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_F(ImagesTest, FewDownloadsAtOnceNearestFirst) {
    constexpr int pictures = 20;
    for (int i = 0; i < pictures; ++i) shop.set_image("p" + std::to_string(i) + ".png", png_bytes(2, 2));
    shop.hold_pictures(true);
    // Asked for in list order, but drawn ever nearer the visible area; none is on screen, so none
    // has the link to itself.
    const auto ask_all = [&] {
        for (int i = 0; i < pictures; ++i)
            image_for(h->app().images, h->app().connection.server, "/img/p" + std::to_string(i) + ".png",
                      static_cast<float>(pictures - i) * 100.0f);
    };
    ask_all();
    h->frame();
    ASSERT_TRUE(wait_for([&] { return shop.pictures_in_flight() == DownloadQueue::IN_FLIGHT_MAX; }));
    for (int i = 0; i < 3; ++i) {
        ask_all();
        h->frame();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(shop.pictures_in_flight(), DownloadQueue::IN_FLIGHT_MAX);
    const auto pictures_asked = [&] {
        std::vector<std::string> paths;
        for (const auto& r : shop.requests())
            if (r.path.starts_with("/img/")) paths.push_back(r.path);
        return paths;
    };
    std::vector<std::string> first = pictures_asked();
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"/img/p14.png", "/img/p15.png", "/img/p16.png", "/img/p17.png",
                                               "/img/p18.png", "/img/p19.png"}));

    shop.hold_pictures(false);
    // One look per frame, as the wall draws: with two frames between looks, a worker picking in the
    // middle of one would find the pictures not yet looked at again counted as out of view.
    ASSERT_TRUE(wait_for([&] {
        ask_all();
        h->frame();
        return ready_count(h->app()) == pictures;
    }));
    EXPECT_LE(shop.pictures_in_flight_max(), DownloadQueue::IN_FLIGHT_MAX);
    // The rest were started nearest first: each request came after every one at least six places
    // nearer (a download started earlier can still be answered later).
    const auto seen = pictures_asked();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(pictures));
    for (std::size_t k = 0; k < seen.size(); ++k) {
        const int index = std::stoi(seen[k].substr(6));
        EXPECT_GE(index, pictures - 1 - static_cast<int>(k) - (DownloadQueue::IN_FLIGHT_MAX - 1)) << seen[k];
    }
}

TEST_F(ImagesTest, PicturesAreKeptAtTheSizeTheyAreDrawn) {
    RgbaImage hero{1440, 640, std::vector<std::uint8_t>(1440 * 640 * 4, 90)};
    const auto png = encode_png(hero);
    shop.set_image("hero.png", {png.begin(), png.end()});
    shop.set_image("small.png", png_bytes(300, 100));
    ASSERT_EQ(load("/img/hero.png"), ImageState::Kind::Ready);
    ASSERT_EQ(load("/img/small.png"), ImageState::Kind::Ready);
    struct Case {
        std::string reference;
        ImVec2 picture;
        ImVec2 texture;
    };
    // 1440 x 640 covers the 720 x 331.2 card at 0.5175: 745.2 x 331.2, rounded up.
    for (const Case& c : {Case{"/img/hero.png", {1440, 640}, {746, 332}}, Case{"/img/small.png", {300, 100}, {300, 100}}}) {
        const auto view = image_for(h->app().images, h->app().connection.server, c.reference);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->size.x, c.picture.x) << c.reference;  // aspect ratios use the picture's own size
        EXPECT_EQ(view->size.y, c.picture.y) << c.reference;
        const ImageState& state = h->app().images.entries.at(c.reference);
        EXPECT_EQ(state.texture->size().x, c.texture.x) << c.reference;
        EXPECT_EQ(state.texture->size().y, c.texture.y) << c.reference;
        // The renderer has had its frame to upload: only it keeps the pixels now.
        EXPECT_EQ(state.texture->ref()._TexData->Pixels, nullptr) << c.reference;
        EXPECT_EQ(state.texture->ref()._TexData->Status, ImTextureStatus_OK) << c.reference;
    }
}

// On a display at twice the scale the card is drawn over twice the pixels, and the picture is kept
// at what covers those.
TEST_F(ImagesTest, PictureSizeFollowsTheDisplayScale) {
    RgbaImage big{2880, 1280, std::vector<std::uint8_t>(2880 * 1280 * 4, 90)};
    const auto png = encode_png(big);
    shop.set_image("big.png", {png.begin(), png.end()});
    h.reset();
    h = std::make_unique<HeadlessUi>(dir.path(), ImVec2(1920, 1760), 2.0f);
    ASSERT_TRUE(h->settle());
    ASSERT_EQ(load("/img/big.png"), ImageState::Kind::Ready);
    // 2880 x 1280 covers the 1440 x 662.4 pixel card at 0.5175: 1490.4 x 662.4, rounded up.
    const ImageState& state = h->app().images.entries.at("/img/big.png");
    EXPECT_EQ(state.texture->size().x, 1491.0f);
    EXPECT_EQ(state.texture->size().y, 663.0f);
}

TEST_F(ImagesTest, TexturesPerFrameAreBounded) {
    constexpr int pictures = DownloadQueue::IN_FLIGHT_MAX;
    static_assert(pictures > TEXTURES_PER_FRAME);
    for (int i = 0; i < pictures; ++i) {
        const std::string name = "b" + std::to_string(i) + ".png";
        shop.set_image(name, png_bytes(8, 8));
        image_for(h->app().images, h->app().connection.server, "/img/" + name);
    }
    image_for(h->app().images, h->app().connection.server, "/img/missing.png");
    h->frame();  // starts the downloads
    ASSERT_TRUE(wait_for([&] { return h->app().images.queue->size() == static_cast<std::size_t>(pictures + 1); }));
    h->ui().take_repaint_deadline();
    h->frame();
    EXPECT_EQ(ready_count(h->app()), TEXTURES_PER_FRAME);
    // More wait: the next frame is asked for right away.
    const auto deadline = h->ui().take_repaint_deadline();
    ASSERT_TRUE(deadline);
    EXPECT_LE(*deadline, Clock::now());
    h->frame();
    EXPECT_EQ(ready_count(h->app()), pictures);
    EXPECT_EQ(h->app().images.entries.at("/img/missing.png").kind, ImageState::Kind::Failed);  // no texture to make
}

// Downloads do not wake the window one by one; it keeps looking on its own while any runs, less
// often while none of them is for a place on the screen.
TEST_F(ImagesTest, WindowKeepsLookingWhileDownloadsRun) {
    shop.set_image("w.png", png_bytes(2, 2));
    shop.set_image("off.png", png_bytes(2, 2));
    shop.hold_pictures(true);
    // A wall without a loading spinner; its card shows the picture being waited for.
    h->app().catalogue.products = {Product{.app = "a", .hero = "/img/w.png"}};
    h->frame();
    h->ui().take_repaint_deadline();
    h->frame();
    const auto on_screen = h->ui().take_repaint_deadline();
    ASSERT_TRUE(on_screen);
    EXPECT_LE(*on_screen, Clock::now() + PICTURE_POLL);

    h->app().catalogue.products = {Product{.app = "a"}};
    image_for(h->app().images, h->app().connection.server, "/img/off.png", 500.0f);
    h->frame();
    const auto off_screen = h->ui().take_repaint_deadline();
    ASSERT_TRUE(off_screen);
    EXPECT_EQ(*off_screen, h->ui().now() + PICTURE_POLL_OFF_SCREEN);  // the test clock stands still

    shop.hold_pictures(false);
    // Both pictures handed over and their worker gone: nothing is downloading any more.
    ASSERT_TRUE(wait_for([&] { return h->app().images.queue->size() == 2 && h->app().images.downloads->workers() == 0; }));
    h->ui().take_repaint_deadline();
    h->frame();
    ASSERT_EQ(h->app().images.entries.at("/img/w.png").kind, ImageState::Kind::Ready);
    ASSERT_EQ(h->app().images.entries.at("/img/off.png").kind, ImageState::Kind::Ready);
    // The renderer took the texture with that frame; one more frame is asked for to free the CPU
    // copy (no input or download would bring it), and then the window may rest.
    const auto next = h->ui().take_repaint_deadline();
    ASSERT_TRUE(next);
    EXPECT_LE(*next, Clock::now());
    h->frame();
    EXPECT_TRUE(h->app().images.uploading.empty());
    EXPECT_FALSE(h->ui().take_repaint_deadline());
}

bool all_ready(App& app, std::size_t count) {
    return app.images.entries.size() == count && ready_count(app) == static_cast<int>(count);
}

// The second start fills the wall from the pictures the first one kept, before any check of them is
// answered, and the checks (304) move no picture byte and blank nothing.
TEST(PicturesFromDisk, SecondStartDrawsTheWallWithoutMovingPictureBytes) {
    TempDir dir;
    TestShop shop;
    constexpr int count = 8;
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back({{"app", "p" + std::to_string(i)}, {"name", "产品" + std::to_string(i)},
                        {"hero", "/img/h" + std::to_string(i) + ".png"}});
        shop.set_image("h" + std::to_string(i) + ".png", png_bytes(40 + i, 20));
    }
    shop.set_catalog({{"products", list}});
    save_server(dir / std::string(SETTINGS_FILE_NAME), shop.url());
    {
        HeadlessUi first(dir.path());
        ASSERT_TRUE(first.run_until([&] { return all_ready(first.app(), count); }));
    }
    const std::size_t first_bytes = shop.picture_bytes_sent();
    const std::size_t first_requests = shop.requests().size();
    EXPECT_GT(first_bytes, 0u);

    shop.hold_pictures(true);  // every check waits: what is drawn comes from disk alone
    HeadlessUi second(dir.path());
    ASSERT_TRUE(second.run_until([&] { return all_ready(second.app(), count); }));
    shop.hold_pictures(false);
    ASSERT_TRUE(second.run_until([&] {
        const auto& downloads = *second.app().images.downloads;
        return downloads.workers() == 0 && downloads.waiting() == 0;
    }));
    second.frames(3);
    EXPECT_TRUE(all_ready(second.app(), count));
    EXPECT_EQ(shop.picture_bytes_sent(), first_bytes);
    const auto seen = shop.requests();
    int checks = 0;
    for (std::size_t k = first_requests; k < seen.size(); ++k) {
        if (!seen[k].path.starts_with("/img/")) continue;
        ++checks;
        EXPECT_TRUE(seen[k].has_header("If-None-Match")) << seen[k].path;
    }
    EXPECT_EQ(checks, count);
}

// A picture changed on the server since the last run: drawn from disk first, then replaced.
TEST(PicturesFromDisk, AChangedPictureReplacesTheKeptOne) {
    TempDir dir;
    TestShop shop;
    shop.set_catalog({{"products", nlohmann::json::array({{{"app", "p"}, {"name", "产品"}, {"hero", "/img/h.png"}}})}});
    shop.set_image("h.png", png_bytes(40, 20));
    save_server(dir / std::string(SETTINGS_FILE_NAME), shop.url());
    {
        HeadlessUi first(dir.path());
        ASSERT_TRUE(first.run_until([&] { return all_ready(first.app(), 1); }));
    }
    shop.set_image("h.png", png_bytes(60, 20));
    HeadlessUi second(dir.path());
    ASSERT_TRUE(second.run_until([&] {
        const auto& e = second.app().images.entries;
        return e.contains("/img/h.png") && e.at("/img/h.png").kind == ImageState::Kind::Ready &&
               e.at("/img/h.png").size.x == 60.0f;
    }));
}

TEST_F(ImagesTest, LogoIsMadeOnTheFirstFrame) {
    ASSERT_TRUE(h->app().res.logo);
    EXPECT_EQ(h->app().res.logo->name(), "logo");
    EXPECT_EQ(h->app().res.logo->size().x, 256.0f);
    EXPECT_EQ(h->app().res.logo->size().y, 256.0f);
}

TEST_F(ImagesTest, PaymentCodeFromTheOrdersQrString) {
    const std::string png = png_bytes(21, 21);
    struct Case {
        std::string qr;
        bool decodes;
    };
    const std::vector<Case> cases = {
        {"data:image/png;base64," + base64(png, false, false), true},
        {"data:image/png;base64," + base64(png, false, true), true},  // line breaks inside
        {"data:image/png;base64," + base64(png, true, false), true},  // URL-safe alphabet
        {"data:image/png;base64," + base64(png, false, false).insert(10, " "), false},
        {base64(png, false, false), false},  // no comma at all
        {"data:image/jpeg;base64," + base64("not a picture", false, false), false},
    };
    for (const auto& c : cases) {
        shop.set_order_reply({{"qr", {{"qr", c.qr}}}});
        ASSERT_TRUE(h->place_order());
        EXPECT_EQ((h->app().order.qr() != nullptr), c.decodes) << c.qr.substr(0, 40);
        if (h->app().order.qr()) {
            EXPECT_EQ(h->app().order.qr()->name(), "payqr");
            EXPECT_EQ(h->app().order.qr()->size().x, 21.0f);
        }
        h->frame();  // a replaced texture is handed back to the renderer
    }
}

}  // namespace
}  // namespace orvel
