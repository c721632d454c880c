// With no Chinese font on the machine the interface's fonts cannot draw "⚠ 未找到中文字体"; the
// warning then comes from the picture compiled into the program.
#include "screens/font_warning.hpp"

#include <gtest/gtest.h>

#include "fonts/font_find.hpp"
#include "headless_ui.hpp"
#include "image/image.hpp"
#include "temp_dir.hpp"

namespace orvel {
namespace {

TEST(NoCjkWarning, IsDrawnAsAPictureWhenNoFontTreeHoldsAChineseFont) {
    testing::TempDir empty_tree;
    const auto found = find_font_in({}, {empty_tree.path()});
    ASSERT_FALSE(found);

    // Declared before the context is made, so they outlive it: the atlas reads the font bytes.
    Fonts fonts;
    TextureGraveyard graveyard;
    std::optional<Texture> picture;
    testing::BareContext context(ImVec2(400, 200));
    fonts = install_fonts_from(context.atlas(), found, default_ui_faces());
    EXPECT_FALSE(fonts.cjk);
    for (int i = 0; i < 2; ++i) {
        context.frame([&] {
            ImGui::Begin("w");
            draw_no_cjk_warning(fonts, picture, graveyard);
            // What the text would have been drawn with: it has no Chinese glyphs at all.
            EXPECT_EQ(fonts.regular->GetFontBaked(15.0f)->FindGlyphNoFallback(u'未'), nullptr);
            ImGui::End();
        });
    }
    ASSERT_TRUE(picture);
    // Shown at half its pixel size: the height of a body text line.
    EXPECT_NEAR(picture->size().y / 2.0f, 15.0f, 0.01f);
    bool drawn = false;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawCmd& cmd : list->CmdBuffer) drawn = drawn || cmd.TexRef._TexData == picture->ref()._TexData;
    EXPECT_TRUE(drawn);

    context.shut_renderer_down();
    picture.reset();
}

TEST(NoCjkWarning, PictureHoldsTheWarningInTheErrorColour) {
    const auto image = decode_image(no_cjk_warning_png());
    ASSERT_TRUE(image);
    EXPECT_GT(image->width, 6 * image->height);  // one line of eight characters
    int inked = 0;
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
        EXPECT_EQ(image->pixels[i], 0xE9);
        EXPECT_EQ(image->pixels[i + 1], 0x70);
        EXPECT_EQ(image->pixels[i + 2], 0x70);
        inked += image->pixels[i + 3] > 128;
    }
    // Eight glyphs, seven of them dense Chinese characters.
    EXPECT_GT(inked, image->width * image->height / 8);
}

}  // namespace
}  // namespace orvel
