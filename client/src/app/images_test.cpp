// Catalogue picture cache, the logo and the payment QR code.
#include <gtest/gtest.h>

#include <algorithm>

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
        image_for(h->app(), h->ui(), reference);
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
        {"/img/photo.jpg", ImageState::Kind::Failed},            // not a PNG
        {"/img/huge.png", ImageState::Kind::Failed},             // absurd declared size
        {"/img/cut.png", ImageState::Kind::Failed},              // truncated
        {"img/ok.png", ImageState::Kind::Failed},                // no separator: a different host part
        {"HTTP://127.0.0.1:1/img/ok.png", ImageState::Kind::Failed},  // scheme case matters: relative
    };
    for (const auto& c : cases) EXPECT_EQ(load(c.reference), c.expected) << c.reference;

    const auto ready = image_for(h->app(), h->ui(), "/img/ok.png");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->size.x, 4.0f);
    EXPECT_EQ(ready->size.y, 3.0f);
    EXPECT_FALSE(image_for(h->app(), h->ui(), ""));
    EXPECT_EQ(h->app().images.entries.count(""), 0u);
}

TEST_F(ImagesTest, OneDownloadPerReferenceAndNoRetry) {
    shop.set_image("a.png", png_bytes(2, 2));
    image_for(h->app(), h->ui(), "/img/a.png");
    image_for(h->app(), h->ui(), "/img/a.png");
    image_for(h->app(), h->ui(), "/img/none.png");
    ASSERT_TRUE(h->run_until([&] {
        return h->app().images.entries.at("/img/a.png").kind != ImageState::Kind::Loading &&
               h->app().images.entries.at("/img/none.png").kind != ImageState::Kind::Loading;
    }));
    for (int i = 0; i < 3; ++i) {
        image_for(h->app(), h->ui(), "/img/a.png");
        image_for(h->app(), h->ui(), "/img/none.png");
        h->frame();
    }
    EXPECT_EQ(shop.count("/img/a.png"), 1u);
    EXPECT_EQ(shop.count("/img/none.png"), 1u);
    EXPECT_EQ(h->app().images.entries.at("/img/none.png").kind, ImageState::Kind::Failed);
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
        h->app().order.prepare_qr(h->ui().textures());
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
