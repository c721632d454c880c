// A shop whose heroes come in every format web shops serve: each card shows its picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/local_files.hpp"
#include "headless_ui.hpp"
#include "image/image.hpp"
#include "image_writers.hpp"
#include "temp_dir.hpp"
#include "test_shop.hpp"
#include "widgets/drawing.hpp"
#include "widgets/theme.hpp"

namespace orvel {
namespace {

using nlohmann::json;
using testing::HeadlessUi;
using testing::TempDir;
using testing::TestShop;

// A landscape photo-like picture: a warm top-left corner on a cool ground, larger than any card.
RgbaImage landscape(int w, int h, std::uint8_t alpha = 255) {
    // The pixels start empty and are appended row by row, four bytes each, so the buffer ends at
    // exactly w * h * 4 bytes.
    RgbaImage image{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Integer thirds: at 1600 x 700 the warm corner covers x below 533 and y below 233.
            // Green runs from 90 to 153 and repeats every 64 rows, so it never overflows its byte.
            const bool corner = x < w / 3 && y < h / 3;
            image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(corner ? 220 : 40), static_cast<std::uint8_t>(90 + y % 64),
                                                     static_cast<std::uint8_t>(corner ? 60 : 180), alpha});
        }
    return image;
}

// Built from the iterator range, so zero bytes inside an encoded picture do not cut the string
// short.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Looks through the draw commands of the last rendered frame, comparing texture data by pointer;
// it needs a frame to have been rendered first.
bool texture_drawn(const ImTextureRef& texture) {
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawCmd& cmd : list->CmdBuffer)
            if (cmd.TexRef._TexData == texture._TexData) return true;
    return false;
}

// Counts vertices whose packed colour equals the placeholder's exactly; each match adds one to the
// sum.
int placeholder_vertices() {
    int n = 0;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer) n += v.col == ui::paint(palette::card_placeholder);
    return n;
}

TEST(PictureFormats, AShopWithOneHeroPerFormatDrawsEveryCardWithItsPicture) {
    const RgbaImage photo = landscape(1600, 700);
    struct Hero {
        std::string file;
        std::vector<std::uint8_t> bytes;
        ImVec2 size;  // as image_for reports it: the picture's own upright size
    };
    // Names that say nothing true about the bytes: the format is read from the bytes alone.
    const std::vector<Hero> heroes = {
        {"png.png", encode_png(photo), {1600, 700}},
        {"baseline.jpg", encode_jpeg(photo), {1600, 700}},
        {"progressive", encode_jpeg(photo, {.progressive = true}), {1600, 700}},
        {"cmyk.png", encode_jpeg(photo, {.colour = JpegOptions::Colour::Cmyk}), {1600, 700}},
        {"phone.jpg", encode_jpeg(landscape(1200, 900), {.orientation = 6}), {900, 1200}},
        {"lossy.webp", encode_webp(photo, false, 80.0f), {1600, 700}},
        {"alpha.webp", encode_webp(landscape(800, 350, 140), true), {800, 350}},
        {"moving.webp", encode_animated_webp({photo, landscape(1600, 700, 90)}, 400, false), {1600, 700}},
    };
    // Declared before the UI, so the folder and the service are destroyed after it.
    TempDir dir;
    TestShop shop;
    json products = json::array();
    for (const Hero& hero : heroes) {
        shop.set_image(hero.file, text_of(hero.bytes));
        products.push_back({{"app", hero.file}, {"name", hero.file}, {"hero", "/img/" + hero.file}});
    }
    shop.set_catalog({{"products", products}});
    shop.set_site({{"brand", "格式"}});
    save_server(dir / std::string(SETTINGS_FILE_NAME), shop.url());

    HeadlessUi h(dir.path(), ImVec2(960, 3200));
    ASSERT_TRUE(h.settle());
    // Waits for each picture to leave Loading, not to become Ready: one that fails ends the wait
    // too and is then reported under its file name below.
    ASSERT_TRUE(h.run_until([&] {
        for (const Hero& hero : heroes) {
            const auto it = h.app().images.entries.find("/img/" + hero.file);
            if (it == h.app().images.entries.end() || it->second.kind == ImageState::Kind::Loading) return false;
        }
        return true;
    }));
    // The draw data checked below must come from frames built after the last picture settled.
    h.frames(3);
    for (const Hero& hero : heroes) {
        SCOPED_TRACE(hero.file);
        const ImageState& state = h.app().images.entries.at("/img/" + hero.file);
        // Stops the test unless the picture is ready, since the texture is dereferenced below.
        ASSERT_EQ(state.kind, ImageState::Kind::Ready);
        // For phone.jpg, 1200 x 900 pixels stored with orientation 6, a quarter turn, must be
        // reported as 900 x 1200.
        EXPECT_EQ(state.size.x, hero.size.x);
        EXPECT_EQ(state.size.y, hero.size.y);
        EXPECT_TRUE(texture_drawn(state.texture->ref()));
    }
    // Covers the whole frame, so a placeholder left on any drawn card fails here even when every
    // texture was found.
    EXPECT_EQ(placeholder_vertices(), 0);
}

}  // namespace
}  // namespace orvel
