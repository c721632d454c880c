// Dear ImGui's OpenGL renderer for the level of context the window got.
#pragma once
#include <memory>

#include "shell/gl_window.hpp"

struct ImDrawData;

namespace orvel {

class Painter {
public:
    virtual ~Painter() = default;
    virtual void new_frame() = 0;
    virtual void render(ImDrawData* draw_data) = 0;
    // The largest texture side the context takes (0 when it does not say).
    virtual int max_texture_side() const = 0;
};

// The renderer for the current context; nothing when it cannot be set up on it. An ImGui context
// must exist, and must outlive the painter.
std::unique_ptr<Painter> make_painter(GlLevel level);

}  // namespace orvel
