#include "fonts/atlas_room.hpp"

#include <algorithm>
#include <utility>

#include "imgui.h"
#include "imgui_freetype.h"
#include "imgui_internal.h"

namespace orvel {

namespace {

// FreeType's glyph loader, noting each glyph that the font has and that still did not load: at the
// texture limit that is a glyph the atlas found no room for (ImGui then marks it absent for good
// in that font and size, and draws the fallback in its place).
bool load_glyph(ImFontAtlas* atlas, ImFontConfig* src, ImFontBaked* baked, void* loader_data, ImWchar codepoint,
                ImFontGlyph* out_glyph, float* out_advance_x) {
    const ImFontLoader& freetype = *ImGuiFreeType::GetFontLoader();
    if (freetype.FontBakedLoadGlyph(atlas, src, baked, loader_data, codepoint, out_glyph, out_advance_x)) return true;
    // Only a glyph asked for with its picture takes room; a width alone takes none.
    if (out_glyph && atlas->UserData && freetype.FontSrcContainsGlyph(atlas, src, codepoint))
        ++static_cast<AtlasRoom::Misses*>(atlas->UserData)->count;
    return false;
}

const ImFontLoader* noting_loader() {
    static const ImFontLoader loader = [] {
        ImFontLoader noting = *ImGuiFreeType::GetFontLoader();
        noting.FontBakedLoadGlyph = load_glyph;
        return noting;
    }();
    return &loader;
}

}  // namespace

AtlasRoom::AtlasRoom(int max_side) : atlas_(*ImGui::GetIO().Fonts) {
    // Sides are powers of two for ImGui; 64 is the least any OpenGL promises.
    while (side_ * 2 <= max_side && side_ < 8192) side_ *= 2;
    ImGuiPlatformIO& platform = ImGui::GetPlatformIO();
    platform.Renderer_TextureMaxWidth = platform.Renderer_TextureMaxHeight = max_side > 0 ? max_side : side_;
    atlas_.TexMaxWidth = std::min(atlas_.TexMaxWidth, side_);
    atlas_.TexMaxHeight = std::min(atlas_.TexMaxHeight, side_);
    atlas_.TexMinWidth = std::min(atlas_.TexMinWidth, side_);
    atlas_.TexMinHeight = std::min(atlas_.TexMinHeight, side_);
    atlas_.UserData = &misses_;
    atlas_.SetFontLoader(noting_loader());
}

// The loader stays (it outlives every atlas); it only stops noting.
AtlasRoom::~AtlasRoom() {
    if (atlas_.UserData == &misses_) atlas_.UserData = nullptr;
}

void AtlasRoom::after_frame(UiContext& ui) {
    ++frame_;
    const bool missed = std::exchange(misses_.count, 0) > 0;
    if (missed && frame_ != emptied_frame_ + 1) pending_ = true;
    if (!pending_ || !atlas_.Builder || !atlas_.TexData) return;
    const Clock::time_point now = ui.now();
    if (emptied_at_ && now - *emptied_at_ < QUIET) {
        ui.request_repaint_after(*emptied_at_ + QUIET - now);
        return;
    }
    ImFontAtlasBuildClear(&atlas_);
    pending_ = false;
    emptied_at_ = now;
    emptied_frame_ = frame_;
    ++emptied_;
    ui.request_repaint();  // the frame that rasterises the screen anew
}

}  // namespace orvel
