// Writes the picture of the "no Chinese font" warning: orvel-warning-gen <output.png> [symbol font]
// [Chinese font collection]. The client shows this picture exactly when it found no font that can
// draw the warning's own text, so the text is rendered here, from this machine's fonts, and the
// committed assets/no-cjk-warning.png comes from `orvel-warning-gen assets/no-cjk-warning.png`.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "image/image.hpp"

namespace {

constexpr const char32_t* kText = U"⚠ 未找到中文字体";
// Drawn at half size in the window: twice the 15 px body text, so it stays sharp on a 2x screen.
constexpr int kPixelSize = 30;
constexpr std::uint8_t kRed = 0xE9, kGreen = 0x70, kBlue = 0x70;  // the error text colour

struct Face {
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

// The face index of the Simplified Chinese member of a collection (0 when there is none).
long simplified_face(FT_Library lib, const char* path) {
    FT_Face probe = nullptr;
    if (FT_New_Face(lib, path, -1, &probe) != 0) return 0;
    const long count = probe->num_faces;
    FT_Done_Face(probe);
    for (long i = 0; i < count; ++i) {
        FT_Face f = nullptr;
        if (FT_New_Face(lib, path, i, &f) != 0) continue;
        const std::string family = f->family_name ? f->family_name : "";
        FT_Done_Face(f);
        if (family.size() >= 3 && family.compare(family.size() - 3, 3, " SC") == 0) return i;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s <output.png> [symbol font] [Chinese font]\n", argv[0]);
        return 2;
    }
    const char* symbol_path = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const char* cjk_path = argc > 3 ? argv[3] : "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return 1;
    int status = 1;
    {
        Face symbols, cjk;
        if (FT_New_Face(lib, symbol_path, 0, &symbols.face) != 0 ||
            FT_New_Face(lib, cjk_path, simplified_face(lib, cjk_path), &cjk.face) != 0) {
            std::fprintf(stderr, "cannot open the fonts\n");
        } else {
            FT_Set_Pixel_Sizes(symbols.face, 0, kPixelSize * 86 / 100);
            FT_Set_Pixel_Sizes(cjk.face, 0, kPixelSize * 86 / 100);
            const int baseline = kPixelSize * 78 / 100;
            // Glyph coverage of each character, placed on one line.
            struct Placed {
                std::vector<std::uint8_t> coverage;
                int x, y, w, h;
            };
            std::vector<Placed> glyphs;
            int pen = 1;
            for (const char32_t* c = kText; *c; ++c) {
                FT_Face face = FT_Get_Char_Index(symbols.face, *c) != 0 ? symbols.face : cjk.face;
                if (FT_Load_Char(face, *c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) continue;
                const FT_Bitmap& bm = face->glyph->bitmap;
                Placed p{{}, pen + face->glyph->bitmap_left, baseline - face->glyph->bitmap_top,
                         static_cast<int>(bm.width), static_cast<int>(bm.rows)};
                for (unsigned row = 0; row < bm.rows; ++row)
                    p.coverage.insert(p.coverage.end(), bm.buffer + row * bm.pitch, bm.buffer + row * bm.pitch + bm.width);
                glyphs.push_back(std::move(p));
                pen += static_cast<int>((face->glyph->advance.x + 32) >> 6);
            }
            orvel::RgbaImage image{pen + 1, kPixelSize, {}};
            image.pixels.assign(static_cast<std::size_t>(image.width * image.height * 4), 0);
            for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
                image.pixels[i] = kRed;
                image.pixels[i + 1] = kGreen;
                image.pixels[i + 2] = kBlue;
            }
            for (const Placed& p : glyphs)
                for (int y = 0; y < p.h; ++y)
                    for (int x = 0; x < p.w; ++x) {
                        const int px = p.x + x, py = p.y + y;
                        if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
                        auto& alpha = image.pixels[static_cast<std::size_t>((py * image.width + px) * 4 + 3)];
                        alpha = std::max(alpha, p.coverage[static_cast<std::size_t>(y * p.w + x)]);
                    }
            const std::vector<std::uint8_t> png = orvel::encode_png(image);
            std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
            if (png.empty() || !out) {
                std::fprintf(stderr, "cannot write %s\n", argv[1]);
            } else {
                std::printf("%s: %dx%d, %zu bytes\n", argv[1], image.width, image.height, png.size());
                status = 0;
            }
        }
    }
    FT_Done_FreeType(lib);
    return status;
}
