#include "shell/gl_painter.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "image/stretch.hpp"
#include "imgui.h"
#include "imgui_impl_opengl2.h"
#include "imgui_internal.h"
#include "imgui_impl_opengl3.h"

namespace orvel {

namespace {

// The font atlas within the largest texture the context accepts. Left to itself the atlas grows
// to 8192 pixels a side; past the context's limit (1024 on Windows' own OpenGL 1.1) it could only
// be uploaded shrunk whole, every glyph smeared, most of all at 150-200 % scaling where glyphs are
// big. ImGui 1.92.2b keeps the atlas in one texture and sizes it by the atlas's own limits (the
// platform's Renderer_TextureMax* is set as well, for the versions that read it).
class AtlasLimit {
public:
    AtlasLimit() {
        GLint max_side = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
        // Sides are powers of two for ImGui; 64 is the least any OpenGL promises.
        side_ = 64;
        while (side_ * 2 <= max_side && side_ < 8192) side_ *= 2;
        ImGuiPlatformIO& platform = ImGui::GetPlatformIO();
        platform.Renderer_TextureMaxWidth = platform.Renderer_TextureMaxHeight = max_side > 0 ? max_side : side_;
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        atlas.TexMaxWidth = std::min(atlas.TexMaxWidth, side_);
        atlas.TexMaxHeight = std::min(atlas.TexMaxHeight, side_);
        atlas.TexMinWidth = std::min(atlas.TexMinWidth, side_);
        atlas.TexMinHeight = std::min(atlas.TexMinHeight, side_);
    }

    // After a frame is drawn. At the limit ImGui 1.92.2b finds room for new glyphs only by
    // growing, which it no longer can: a glyph it cannot place shows as missing, and stays so in
    // that size. Once the atlas at the limit is mostly full it starts over, and the next frame
    // (true: wanted at once) rasterises what it draws, the glyphs that went missing included. Not
    // twice in a row: a screen whose own glyphs fill that much would otherwise be rasterised anew
    // in every frame, each asking for the next.
    bool make_room() {
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        const ImTextureData* tex = atlas.TexData;
        const ImFontAtlasBuilder* builder = atlas.Builder;
        const bool just_cleared = std::exchange(just_cleared_, false);
        if (!tex || !builder || tex->Width < atlas.TexMaxWidth || tex->Height < atlas.TexMaxHeight) return false;
        const double used = builder->RectsPackedSurface - builder->RectsDiscardedSurface;
        if (used <= FULL * tex->Width * tex->Height || just_cleared) return false;
        ImFontAtlasBuildClear(&atlas);
        just_cleared_ = true;
        return true;
    }

private:
    static constexpr double FULL = 0.75;  // of the texture's pixels in glyphs: room for a page more
    int side_ = 64;
    bool just_cleared_ = false;
};

class Gl3Painter final : public Painter {
public:
    ~Gl3Painter() override { ImGui_ImplOpenGL3_Shutdown(); }
    void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }
    bool render(ImDrawData* draw_data) override {
        ImGui_ImplOpenGL3_RenderDrawData(draw_data);
        return atlas_.make_room();
    }

private:
    AtlasLimit atlas_;
};

// What a fixed-function context can take as a texture.
struct TextureLimits {
    bool any_size = true;  // sides need not be powers of two
    int max_side = 1024;   // the least any OpenGL promises is 64; 1024 is what Windows' own 1.1 gives
};

TextureLimits texture_limits() {
    TextureLimits limits;
    int major = 1, minor = 0;
    if (const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION)))
        std::sscanf(version, "%d.%d", &major, &minor);
    // Core from 2.0 on; before that only with the extension (Windows' 1.1 lacks it).
    limits.any_size = major >= 2;
    if (!limits.any_size) {
        const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        const std::string_view list = extensions ? extensions : "";
        constexpr std::string_view npot = "GL_ARB_texture_non_power_of_two";
        for (std::size_t at = list.find(npot); at != std::string_view::npos; at = list.find(npot, at + 1)) {
            const std::size_t end = at + npot.size();
            if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) limits.any_size = true;
        }
    }
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    if (max_side > 0) limits.max_side = max_side;
    return limits;
}

// The fixed-function renderer (OpenGL 1.1 and later, compatibility contexts). Textures it cannot
// take as they are (sides that are not powers of two, or too long) are uploaded resampled to a
// size it can: every draw maps the whole texture's 0..1 range onto the picture, so the picture
// still shows whole, in place, only resampled.
class LegacyPainter final : public Painter {
public:
    LegacyPainter() : limits_(texture_limits()) {}
    ~LegacyPainter() override { ImGui_ImplOpenGL2_Shutdown(); }
    void new_frame() override { ImGui_ImplOpenGL2_NewFrame(); }
    bool render(ImDrawData* draw_data) override {
        if (draw_data->Textures)
            for (ImTextureData* tex : *draw_data->Textures) fit(*tex);
        ImGui_ImplOpenGL2_RenderDrawData(draw_data);
        return atlas_.make_room();
    }

private:
    // Uploads a texture the backend would upload at a size the context refuses (pictures; the
    // font atlas is kept within the limit); the backend keeps doing all the others and every
    // destruction.
    void fit(ImTextureData& tex) {
        if (tex.Status != ImTextureStatus_WantCreate && tex.Status != ImTextureStatus_WantUpdates) return;
        const ImageSize own{tex.Width, tex.Height};
        const ImageSize size = texture_size_for(own, limits_.any_size, limits_.max_side);
        if (size == own || tex.Format != ImTextureFormat_RGBA32) return;

        RgbaImage image{tex.Width, tex.Height, {}};
        const auto* pixels = static_cast<const std::uint8_t*>(tex.GetPixels());
        image.pixels.assign(pixels, pixels + static_cast<std::size_t>(tex.Width) * tex.Height * 4);
        const RgbaImage fitted = stretch(image, size);

        GLint last_texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
        GLuint name = static_cast<GLuint>(tex.TexID);
        if (tex.Status == ImTextureStatus_WantCreate) glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Updates rewrite the whole texture: its parts no longer sit at their own coordinates.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, fitted.width, fitted.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     fitted.pixels.data());
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
        tex.SetTexID(static_cast<ImTextureID>(name));
        tex.SetStatus(ImTextureStatus_OK);
    }

    TextureLimits limits_;
    AtlasLimit atlas_;
};

}  // namespace

std::unique_ptr<Painter> make_painter(GlLevel level) {
    switch (level) {
    case GlLevel::Core32:
    case GlLevel::Gl30:
        if (ImGui_ImplOpenGL3_Init(level == GlLevel::Core32 ? "#version 150" : "#version 130"))
            return std::make_unique<Gl3Painter>();
        // A 3.0 or 3.1 context without the profile split still draws the fixed-function way.
        if (level == GlLevel::Core32) return nullptr;
        [[fallthrough]];
    case GlLevel::Legacy:
        if (!ImGui_ImplOpenGL2_Init()) return nullptr;
        return std::make_unique<LegacyPainter>();
    }
    return nullptr;
}

}  // namespace orvel
