// The font atlas on a context that takes textures of at most 1024 pixels a side, as Windows' own
// OpenGL 1.1 does, run by window_tests on Xvfb at a content scale of 2 with Mesa capped to 1.1.
// Mesa's own limit is far larger, so this program stands between the painter and Mesa for two
// entry points: GL_MAX_TEXTURE_SIZE answers at most 1024 (the painter still asks the context), and
// a texture upload larger than that is refused, as such a context refuses it (GL_INVALID_VALUE,
// nothing stored). Every upload is recorded.
//
// The window draws its wall; between frames the program then asks for many large glyphs in two
// sizes taken in turns, a step a little more than a second after the last (the atlas is emptied
// at most once a second), as a window moved back and forth between monitors of different scales
// needs them, then for both in one frame. It checks that no texture ImGui keeps and no upload is
// larger than the limit, that none was refused, and that the glyphs asked for are there (in the
// frame after the one that needed more than a texture holds). Prints each finding; status 0 when
// all hold.
#include <dlfcn.h>
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/local_files.hpp"
#include "fonts/atlas_room.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "shell/window_shell.hpp"
#include "temp_dir.hpp"
#include "widgets/ui_context.hpp"

namespace {

constexpr GLint CONTEXT_LIMIT = 1024;

// What the entry points below saw. They are called by the painter and ImGui's backend with no way
// to hand them anything, so this one record is reached directly.
struct Uploads {
    int count = 0;
    int refused = 0;
    int widest = 0;
    int tallest = 0;
};
Uploads uploads;

template <typename F>
F next_definition(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void glGetIntegerv(GLenum name, GLint* data) {
    static const auto real = next_definition<void (*)(GLenum, GLint*)>("glGetIntegerv");
    real(name, data);
    if (name == GL_MAX_TEXTURE_SIZE && *data > CONTEXT_LIMIT) *data = CONTEXT_LIMIT;
}

extern "C" void glTexImage2D(GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                             GLint border, GLenum format, GLenum type, const void* pixels) {
    static const auto real = next_definition<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                                      const void*)>("glTexImage2D");
    ++uploads.count;
    uploads.widest = std::max(uploads.widest, static_cast<int>(width));
    uploads.tallest = std::max(uploads.tallest, static_cast<int>(height));
    if (width > CONTEXT_LIMIT || height > CONTEXT_LIMIT) {
        ++uploads.refused;
        return;
    }
    real(target, level, internal_format, width, height, border, format, type, pixels);
}

namespace {

int failures = 0;

void report(bool ok, const std::string& what) {
    std::printf("atlas_limit_check: %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
}

// The first font with Chinese in it, and codepoints it has from the common block.
ImFont* chinese_font(std::vector<ImWchar>& codepoints, int count) {
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        if (!font->IsGlyphInFont(0x4E2D)) continue;
        for (ImWchar c = 0x4E00; c < 0x9FA0 && static_cast<int>(codepoints.size()) < count; ++c)
            if (font->IsGlyphInFont(c)) codepoints.push_back(c);
        return font;
    }
    return nullptr;
}

// Glyphs of `codepoints` at `size` that could not be placed in the atlas.
int missing_glyphs(ImFont* font, float size, const std::vector<ImWchar>& codepoints) {
    ImFontBaked* baked = font->GetFontBaked(size);
    int missing = 0;
    for (ImWchar c : codepoints)
        if (!baked->FindGlyphNoFallback(c)) ++missing;
    return missing;
}

int run() {
    orvel::testing::TempDir dir;
    orvel::save_server(dir / std::string(orvel::SETTINGS_FILE_NAME), "http://127.0.0.1:1");
    std::vector<ImWchar> codepoints;
    ImFont* font = nullptr;
    int frames = 0;
    int largest_texture = 0;
    int missing = 0;
    int overflowed = 0;
    int after_overflow = -1;
    constexpr int STEPS = 6;
    // A step's glyphs are asked for in one frame and counted in the next; the next step comes a
    // little more than the atlas's quiet time after.
    constexpr auto STEP_TIME = orvel::AtlasRoom::QUIET + std::chrono::milliseconds(200);
    int step = 0;
    int phase = 0;
    orvel::Clock::time_point step_started{};
    orvel::FrameHooks hooks;
    hooks.after_frame = [&](orvel::App&, orvel::UiContext& ui) {
        ui.request_repaint_after(std::chrono::milliseconds(10));
        for (const ImTextureData* tex : ImGui::GetPlatformIO().Textures)
            if (tex->Status != ImTextureStatus_Destroyed)
                largest_texture = std::max({largest_texture, tex->Width, tex->Height});
        if (++frames < 10) return true;
        if (!font) {
            font = chinese_font(codepoints, 300);
            if (!font) {
                report(false, "a font with Chinese in it is installed");
                return false;
            }
            std::printf("atlas_limit_check: %zu glyphs a step\n", codepoints.size());
        }
        // A step asks for its glyphs in one frame and again in the next, as the screen drawn at
        // that size would, and counts those that are not there then; the next step comes
        // STEP_TIME after the first of its frames.
        constexpr float SMALL = 45.0f, LARGE = 60.0f;  // 15 points at 300 % and 400 %
        if (phase == 2) {
            if (ui.now() - step_started < STEP_TIME) return true;
            ++step;
            phase = 0;
        }
        if (phase == 0) step_started = ui.now();
        const bool counting = phase++ == 1;
        if (step < STEPS) {
            const int absent = missing_glyphs(font, step % 2 == 0 ? SMALL : LARGE, codepoints);
            if (counting) missing += absent;
            return true;
        }
        // Then one frame that needs both sizes, more than the whole texture holds: glyphs go
        // missing in it, and not in the frame after, which draws the large size alone.
        if (step == STEPS) {
            if (!counting) {
                missing_glyphs(font, SMALL, codepoints);
                overflowed = missing_glyphs(font, LARGE, codepoints);
            } else {
                after_overflow = missing_glyphs(font, LARGE, codepoints);
            }
            return true;
        }

        float scale = 0.0f;
        glfwGetWindowContentScale(glfwGetCurrentContext(), &scale, nullptr);
        report(scale == 2.0f, "the window is at a content scale of 2 (" + std::to_string(scale) + ")");
        const GLubyte* version = glGetString(GL_VERSION);
        report(version && version[0] == '1', std::string("the context is OpenGL ") + (version ? reinterpret_cast<const char*>(version) : "?"));
        const ImGuiPlatformIO& platform = ImGui::GetPlatformIO();
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        report(platform.Renderer_TextureMaxWidth == CONTEXT_LIMIT && platform.Renderer_TextureMaxHeight == CONTEXT_LIMIT &&
                   atlas.TexMaxWidth <= CONTEXT_LIMIT && atlas.TexMaxHeight <= CONTEXT_LIMIT,
               "ImGui is told the context's limit (" + std::to_string(platform.Renderer_TextureMaxWidth) + ")");
        report(largest_texture <= CONTEXT_LIMIT,
               "no texture ImGui kept was larger than the limit (largest side " + std::to_string(largest_texture) + ")");
        report(uploads.count > 0 && uploads.widest <= CONTEXT_LIMIT && uploads.tallest <= CONTEXT_LIMIT && uploads.refused == 0,
               std::to_string(uploads.count) + " uploads, none larger than the limit (largest " +
                   std::to_string(uploads.widest) + " x " + std::to_string(uploads.tallest) + ", " +
                   std::to_string(uploads.refused) + " refused)");
        report(missing == 0, "every glyph asked for in turns is in the atlas (" + std::to_string(missing) + " missing)");
        report(after_overflow == 0, "a frame that needed more than the texture holds (" + std::to_string(overflowed) +
                                        " glyphs missing in it) is followed by one with every glyph");
        std::fflush(stdout);
        std::error_code ignored;
        std::filesystem::remove_all(dir.path(), ignored);
        std::_Exit(failures == 0 ? 0 : 1);
    };
    orvel::run_window(dir.path(), hooks);
    return 1;  // the window closed before the checks ended
}

}  // namespace

int main() { return run(); }
