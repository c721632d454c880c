// The font atlas within the largest texture the renderer takes. Left to itself the atlas grows to
// 8192 pixels a side; past the context's limit (1024 on Windows' own OpenGL 1.1) it could only be
// uploaded shrunk whole, every glyph smeared, most of all at 150-200 % scaling where glyphs are
// big. ImGui 1.92.2b keeps the atlas in one texture and sizes it by the atlas's own limits (the
// platform's Renderer_TextureMax* is set as well, for the versions that read it).
//
// At the limit ImGui finds room for a new glyph only by growing, which it no longer can: the glyph
// shows as missing, and stays so in that size. The atlas is then emptied after the frame, and the
// next frame rasterises what it draws, the missing glyphs included. Only then: an atlas that is
// merely full keeps serving the screen it holds, so a screen whose own glyphs fill it is
// rasterised once, not in every other frame. And not twice in a short time: a glyph that misses
// within a second of an emptying waits for that second to pass, and one that misses in the
// frame that fills the atlas again belongs to a screen that needs more than the texture holds,
// which another emptying would not help.
#pragma once
#include <optional>

#include "widgets/ui_context.hpp"

struct ImFontAtlas;

namespace orvel {

class AtlasRoom {
public:
    // Takes the current ImGui context's atlas. `max_side` is the renderer's largest texture side
    // (0 when it does not say). Made before the fonts are added, it saves ImGui setting them up
    // twice; made later it works all the same.
    explicit AtlasRoom(int max_side);
    ~AtlasRoom();
    AtlasRoom(const AtlasRoom&) = delete;
    AtlasRoom& operator=(const AtlasRoom&) = delete;

    // After each frame has been rendered. Empties the atlas when a glyph found no room in it, and
    // asks `ui` for the frame that fills it again.
    void after_frame(UiContext& ui);

    // The side the atlas's texture is kept within.
    int side() const { return side_; }
    // How often the atlas has been emptied.
    int emptied() const { return emptied_; }

    // Reached by the atlas's font loader through ImFontAtlas::UserData.
    struct Misses {
        int count = 0;
    };

    // The least time between two emptyings.
    static constexpr Clock::duration QUIET = std::chrono::seconds(1);

private:
    ImFontAtlas& atlas_;
    int side_ = 64;
    Misses misses_;
    long frame_ = 0;                      // frames seen
    long emptied_frame_ = -2;             // the frame after which the atlas was last emptied
    std::optional<Clock::time_point> emptied_at_;
    bool pending_ = false;                // a glyph missed and waits for the quiet time to pass
    int emptied_ = 0;
};

}  // namespace orvel
