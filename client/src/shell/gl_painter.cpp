#include "shell/gl_painter.hpp"

#include <GLFW/glfw3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "image/stretch.hpp"
#include "imgui.h"
#include "imgui_impl_opengl2.h"
#include "imgui_impl_opengl3.h"

namespace orvel {

namespace {

int context_max_texture_side() {
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    return max_side;
}

class Gl3Painter final : public Painter {
public:
    ~Gl3Painter() override { ImGui_ImplOpenGL3_Shutdown(); }
    void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }
    void render(ImDrawData* draw_data) override { ImGui_ImplOpenGL3_RenderDrawData(draw_data); }
    int max_texture_side() const override { return context_max_texture_side(); }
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
    if (const int max_side = context_max_texture_side(); max_side > 0) limits.max_side = max_side;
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
    void render(ImDrawData* draw_data) override {
        if (draw_data->Textures)
            for (ImTextureData* tex : *draw_data->Textures) fit(*tex);
        ImGui_ImplOpenGL2_RenderDrawData(draw_data);
    }
    int max_texture_side() const override { return limits_.max_side; }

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
