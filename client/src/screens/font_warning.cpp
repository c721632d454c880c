#include "screens/font_warning.hpp"

#include "widgets/controls.hpp"
#include "imgui_internal.h"
#include "image/image.hpp"

namespace orvel {

namespace embedded {
extern const unsigned char no_cjk_warning_png[];
extern const std::size_t no_cjk_warning_png_size;
}  // namespace embedded

std::span<const std::uint8_t> no_cjk_warning_png() {
    return {embedded::no_cjk_warning_png, embedded::no_cjk_warning_png_size};
}

void draw_no_cjk_warning(const Fonts& fonts, std::optional<Texture>& picture, TextureGraveyard& graveyard) {
    if (!picture) {
        if (auto image = decode_image(no_cjk_warning_png())) picture.emplace("no-cjk-warning", std::move(*image), graveyard);
    }
    if (!picture) {
        ui::text(fonts, kNoCjkWarning, {text_size::body, palette::error});
        return;
    }
    // Drawn at half its pixel size at 100 %: at 200 % every pixel of it shows.
    const ImVec2 size = picture->size() * (ui_scale() / 2.0f);
    // Whole pixels, so the halved picture is sampled evenly.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(IM_ROUND(pos.x), IM_ROUND(pos.y)));
    ImGui::Image(picture->ref(), size);
    ui::note_item(0, kNoCjkWarning);
}

}  // namespace orvel
