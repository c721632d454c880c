// An ImGui context with no window and no GPU, current for its lifetime, set up as a renderer
// backend would leave it; every frame is rendered by the strict fake renderer. Whatever the context
// reads (font bytes, textures handed to it) must be declared before it, so it outlives the context.
#pragma once
#include <functional>

#include "imgui.h"

namespace orvel::testing {

// Stands in for a renderer backend: carries out every texture request as the OpenGL backend does,
// then resolves the texture of every draw command and records a test failure where a real
// renderer would fail (a texture never uploaded, already destroyed or freed).
class FakeRenderer {
public:
    void acknowledge(ImDrawData* draw_data);

private:
    int next_id_ = 1;
    unsigned pixel_checksum_ = 0;  // keeps the pixel reads from being optimised away
};

class BareContext {
public:
    // `display` in pixels.
    explicit BareContext(ImVec2 display = ImVec2(800, 600));
    // Shuts the renderer down first, then the context, as the program's teardown does.
    ~BareContext();
    BareContext(const BareContext&) = delete;
    BareContext& operator=(const BareContext&) = delete;

    ImGuiContext& imgui() const { return *context_; }
    ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }

    // One rendered frame around `body` (glyphs load on demand while a frame is open). The body
    // opens its own windows.
    void frame(const std::function<void()>& body);
    // The renderer's shutdown: every texture it holds is destroyed (also done by the destructor).
    void shut_renderer_down();

private:
    ImGuiContext* context_;
    FakeRenderer renderer_;
};

}  // namespace orvel::testing
