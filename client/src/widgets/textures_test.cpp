// Retiring textures: a texture dropped while a frame still draws it, or before the renderer ever
// saw it, must stay valid until every draw list that names it has been rendered. The headless
// renderer resolves every draw command's texture as the OpenGL backend does, so a texture retired
// too early fails these tests.
#include "widgets/textures.hpp"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <functional>
#include <optional>

#include "headless_ui.hpp"

namespace orvel {
namespace {

RgbaImage small_picture() { return RgbaImage{4, 4, std::vector<std::uint8_t>(64, 200)}; }

// Frames of one window on a bare context, the graveyard swept at the start of each as the program
// does.
class Frames {
public:
    void frame(const std::function<void()>& body) {
        context_.frame([&] {
            graveyard.sweep();
            ImGui::Begin("w");
            body();
            ImGui::End();
        });
    }
    static bool listed(const ImTextureData* data) { return ImGui::GetPlatformIO().Textures.contains(const_cast<ImTextureData*>(data)); }

    // Declared before the context, so it outlives it: the program's teardown order, where the
    // renderer and the context are gone before the last textures are freed (freeing them first
    // would leave the context listing freed memory).
    TextureGraveyard graveyard;

private:
    testing::BareContext context_{ImVec2(200, 200)};
};

TEST(Textures, DroppedWhileDrawnLiveUntilTheirLastFrameIsRendered) {
    struct Case {
        const char* title;
        int frames_drawn_before;  // whole frames with the texture before the dropping one
        bool drop_after_drawing;  // in the dropping frame, after its Image() was recorded
    };
    for (const Case c : {Case{"uploaded, then dropped by the frame that draws it", 2, true},
                         Case{"never uploaded: created, drawn and dropped in one frame", 0, true},
                         Case{"uploaded, then dropped between frames", 2, false}}) {
        SCOPED_TRACE(c.title);
        Frames f;
        std::optional<Texture> texture;
        const ImTextureData* data = nullptr;
        const auto draw = [&] {
            if (!texture) {
                texture.emplace("picture", small_picture(), f.graveyard);
                data = texture->ref()._TexData;
            }
            ImGui::Image(texture->ref(), ImVec2(4, 4));
        };
        for (int i = 0; i < c.frames_drawn_before; ++i) f.frame(draw);
        if (c.drop_after_drawing) {
            f.frame([&] {
                draw();
                texture.reset();
            });
        } else {
            texture.reset();
        }
        bool waiting = true;
        for (int i = 0; i < 5 && waiting; ++i) {
            f.frame([] {});
            waiting = Frames::listed(data);
        }
        EXPECT_FALSE(waiting) << "the texture was never released";
    }
}

TEST(Textures, TheFakeRendererRejectsADestroyedTexture) {
    Frames f;
    Texture texture("picture", small_picture(), f.graveyard);
    f.frame([&] { ImGui::Image(texture.ref(), ImVec2(4, 4)); });
    ImTextureData* data = texture.ref()._TexData;
    EXPECT_NONFATAL_FAILURE(f.frame([&] {
        ImGui::Image(texture.ref(), ImVec2(4, 4));
        // What retiring at once would do: the backend destroys it before drawing this frame.
        data->SetStatus(ImTextureStatus_WantDestroy);
        data->UnusedFrames = 1;
    }),
                            "not uploaded");
}

}  // namespace
}  // namespace orvel
