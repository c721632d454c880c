#include "fonts/font_install.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

#include "headless_ui.hpp"
#include "temp_dir.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;

const char* const kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

UiFaceFiles dejavu() {
    return {kDejaVuSans, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", ""};
}

bool system_fonts_present() { return fs::is_regular_file(kNotoCjk) && fs::is_regular_file(kDejaVuSans); }

// Declare it after the Fonts it draws with, so the font bytes outlive the atlas.
using testing::BareContext;

const ImFontGlyph* glyph(ImFont* font, float size, ImWchar c) {
    return font->GetFontBaked(size)->FindGlyphNoFallback(c);
}

// Advance width of a character in ems, straight from the font file.
float design_advance_em(const char* path, long face_index, FT_ULong c) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return 0.0f;
    float advance = 0.0f;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path, face_index, &face) == 0) {
        if (FT_Get_Char_Index(face, c) != 0 && FT_Load_Char(face, c, FT_LOAD_NO_SCALE) == 0)
            advance = static_cast<float>(face->glyph->metrics.horiAdvance) / static_cast<float>(face->units_per_EM);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return advance;
}

class FontInstallSystem : public ::testing::Test {
protected:
    void SetUp() override {
        if (!system_fonts_present()) GTEST_SKIP() << "needs fonts-noto-cjk and fonts-dejavu-core";
        fonts = install_fonts_from(ui.atlas(), fs::path(kNotoCjk), {dejavu()});
        ui.frame([] {});
    }

    Fonts fonts;
    BareContext ui;
};

TEST_F(FontInstallSystem, TakesTheSimplifiedChineseFaceOfTheCollection) {
    EXPECT_TRUE(fonts.cjk);
    EXPECT_EQ(fonts.cjk_path, fs::path(kNotoCjk));
    EXPECT_EQ(fonts.cjk_face, 2);
    EXPECT_EQ(fonts.cjk_family, "Noto Sans CJK SC");
    EXPECT_EQ(ui.atlas().Fonts[0], fonts.regular);
}

TEST_F(FontInstallSystem, SymbolsComeFromTheUiFaceAndChineseFromTheMergedFace) {
    ui.frame([&] {
        for (ImFont* font : {fonts.regular, fonts.bold}) {
            for (ImWchar c : {u'⚙', u'⚠', u'✓', u'←', u'→', u'¥', u'·', u'H'}) {
                SCOPED_TRACE(static_cast<int>(c));
                const ImFontGlyph* g = glyph(font, 15.0f, c);
                ASSERT_NE(g, nullptr);
                EXPECT_EQ(g->SourceIdx, 0u);  // DejaVu's own shapes, never the CJK face's
            }
        }
        for (ImFont* font : {fonts.regular, fonts.bold}) {
            for (ImWchar c : {u'中', u'文', u'门'}) {
                const ImFontGlyph* g = glyph(font, 15.0f, c);
                ASSERT_NE(g, nullptr);
                EXPECT_EQ(static_cast<int>(g->SourceIdx), font->Sources.Size - 1);
            }
        }
    });
}

TEST_F(FontInstallSystem, ChineseGlyphsMatchTheLatinEmSize) {
    // At equal em sizes glyphs keep the proportions their files give them, so 中 against H is the
    // same ratio on screen as in the two files. Advances measure the em cleanly; outline heights
    // are blurred by anti-aliasing and hinting. Left unscaled, the CJK face would come out about
    // 20 % small: its ascender-to-descender span is 1.45 em against DejaVu's 1.16 em.
    const float design = design_advance_em(kNotoCjk, 2, U'中') / design_advance_em(kDejaVuSans, 0, 'H');
    ASSERT_GT(design, 0.0f);
    ui.frame([&] {
        for (float size : {13.0f, 15.0f, 22.0f, 40.0f}) {
            SCOPED_TRACE(size);
            const float rendered = glyph(fonts.regular, size, u'中')->AdvanceX / glyph(fonts.regular, size, u'H')->AdvanceX;
            EXPECT_NEAR(rendered / design, 1.0f, 0.1f);
        }
    });
}

TEST_F(FontInstallSystem, StrongChineseTextIsEmboldened) {
    ui.frame([&] {
        const ImFontGlyph* plain = glyph(fonts.regular, 15.0f, u'中');
        const ImFontGlyph* strong = glyph(fonts.bold, 15.0f, u'中');
        EXPECT_GT(strong->X1 - strong->X0, plain->X1 - plain->X0);
    });
}

TEST_F(FontInstallSystem, TheCollectionIsHeldOnceForAllFonts) {
    const unsigned char* cjk_bytes = nullptr;
    int cjk_sources = 0;
    for (const ImFontConfig& source : ui.atlas().Sources) {
        if (source.FontNo != 2) continue;
        ++cjk_sources;
        EXPECT_FALSE(source.FontDataOwnedByAtlas);
        if (!cjk_bytes) cjk_bytes = static_cast<const unsigned char*>(source.FontData);
        EXPECT_EQ(source.FontData, cjk_bytes);
    }
    // Merged into the two fonts drawn with, regular and bold; no font is built that nothing draws.
    EXPECT_EQ(ui.atlas().Fonts.Size, 2);
    EXPECT_EQ(cjk_sources, 2);
    bool kept = false;
    for (const auto& data : fonts.font_data) kept = kept || data->data() == cjk_bytes;
    EXPECT_TRUE(kept);
}

TEST(FontInstall, WithoutAUsableChineseFontTheUiFacesStayAlone) {
    if (!system_fonts_present()) GTEST_SKIP() << "needs fonts-dejavu-core";
    testing::TempDir tmp;
    testing::TempDir::write(tmp / "garbage-cjk.ttc", std::string(4096, 'x'));
    struct Case {
        const char* title;
        std::optional<fs::path> file;
    };
    for (const Case& c : {Case{"none found", std::nullopt}, Case{"missing", tmp / "gone.ttc"},
                          Case{"a folder", tmp.path()}, Case{"not a font", tmp / "garbage-cjk.ttc"}}) {
        SCOPED_TRACE(c.title);
        Fonts fonts;
        BareContext ui;
        fonts = install_fonts_from(ui.atlas(), c.file, {dejavu()});
        EXPECT_FALSE(fonts.cjk);
        EXPECT_EQ(fonts.cjk_face, -1);
        ui.frame([&] {
            ASSERT_NE(fonts.regular, nullptr);
            EXPECT_NE(glyph(fonts.regular, 15.0f, u'⚙'), nullptr);
            EXPECT_EQ(glyph(fonts.regular, 15.0f, u'中'), nullptr);
        });
    }
}

TEST(FontInstall, FallsBackToTheBuiltInFontWhenNoUiFaceExists) {
    if (!system_fonts_present()) GTEST_SKIP() << "needs fonts-noto-cjk";
    Fonts fonts;
    BareContext ui;
    fonts = install_fonts_from(ui.atlas(), fs::path(kNotoCjk), {{"/nonexistent/ui.ttf", "", ""}});
    EXPECT_TRUE(fonts.cjk);
    ui.frame([&] {
        for (ImFont* font : {fonts.regular, fonts.bold}) {
            ASSERT_NE(font, nullptr);
            EXPECT_NE(glyph(font, 15.0f, u'A'), nullptr);
            EXPECT_NE(glyph(font, 15.0f, u'中'), nullptr);
        }
    });
}

// Wine and stripped-down Windows installs have none of the usual UI faces, or only faces without
// the pictographs: every symbol the interface draws must still come from a real glyph of a Latin
// or symbol face (never a box, never the CJK face's full-width forms).
TEST(FontInstall, EveryInterfaceSymbolDrawsWhateverUiFacesTheMachineHas) {
    if (!system_fonts_present()) GTEST_SKIP() << "needs fonts-noto-cjk and fonts-dejavu-core";
    struct Case {
        const char* title;
        std::vector<UiFaceFiles> faces;
    };
    const Case cases[] = {
        {"no UI face at all", {{"/nonexistent/ui.ttf", "", ""}}},
        {"a face without the pictographs", {{"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "", ""}}},
        {"a face with every symbol", {dejavu()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Fonts fonts;
        BareContext ui;
        fonts = install_fonts_from(ui.atlas(), fs::path(kNotoCjk), c.faces);
        EXPECT_TRUE(fonts.cjk);
        ui.frame([&] {
            for (ImFont* font : {fonts.regular, fonts.bold}) {
                ASSERT_NE(font, nullptr);
                for (char32_t symbol : kInterfaceSymbols) {
                    SCOPED_TRACE(static_cast<int>(symbol));
                    const ImFontGlyph* g = glyph(font, 15.0f, static_cast<ImWchar>(symbol));
                    ASSERT_NE(g, nullptr);
                    EXPECT_NE(static_cast<int>(g->SourceIdx), font->Sources.Size - 1);
                }
                EXPECT_NE(glyph(font, 15.0f, u'中'), nullptr);
            }
        });
    }
}

TEST(FontInstall, RecognisesSimplifiedChineseFamilies) {
    const struct {
        const char* family;
        bool simplified;
    } cases[] = {
        {"Noto Sans CJK SC", true},    {"Noto Serif CJK SC", true},  {"Microsoft YaHei", true},
        {"Microsoft YaHei UI", true},  {"SimSun", true},             {"NSimSun", true},
        {"SimHei", true},              {"PingFang SC", true},        {"Hiragino Sans GB", true},
        {"Source Han Sans CN", true},  {"Noto Sans CJK JP", false},  {"Noto Sans CJK KR", false},
        {"Noto Sans CJK TC", false},   {"Noto Sans CJK HK", false},  {"PingFang TC", false},
        {"Microsoft JhengHei", false}, {"Script Sans", false},       {"DejaVu Sans", false},
        {"SCRIPT", false},             {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_simplified_chinese_family(c.family), c.simplified) << c.family;
}

// The machine may hold more fonts than the project installs; which face wins among them is
// covered by the font tree tests. Here only what fonts-noto-cjk guarantees is asserted.
TEST(FontInstall, SystemSearchInstallsAChineseFace) {
    if (!system_fonts_present()) GTEST_SKIP() << "needs fonts-noto-cjk and fonts-dejavu-core";
    Fonts fonts;
    BareContext ui;
    fonts = install_fonts(ui.atlas());
    ASSERT_TRUE(fonts.cjk);
    ui.frame([&] { EXPECT_NE(glyph(fonts.regular, 15.0f, u'中'), nullptr); });
}

}  // namespace
}  // namespace orvel
