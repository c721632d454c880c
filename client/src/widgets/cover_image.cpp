/*
 * Fits a picture to a rectangle by cropping in texture coordinates. cover_picture reserves the
 * layout space and hands over to paint_cover, which gets the crop from cover_uv and draws it.
 */
#include "widgets/cover_image.hpp"

#include <algorithm>

#include "widgets/theme.hpp"

namespace orvel {

UvRect cover_uv(ImVec2 area, ImVec2 image) {
    const float iw = std::max(image.x, 1.0f);
    const float ih = std::max(image.y, 1.0f);
    const float scale = std::max(area.x / iw, area.y / ih);
    // Negated so that NaN lands here too; a zero area would otherwise divide by zero below.
    if (!(scale > 0.0f)) return {ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f)};
    // 1600 x 400 over 720 x 331.2: scale 0.828, fx 720 / 1324.8 = 0.543, so u runs 0.228 to 0.772.
    const float fx = std::clamp(area.x / (scale * iw), 0.02f, 1.0f);
    const float fy = std::clamp(area.y / (scale * ih), 0.02f, 1.0f);
    return {ImVec2(0.5f - fx / 2.0f, 0.5f - fy / 2.0f), ImVec2(0.5f + fx / 2.0f, 0.5f + fy / 2.0f)};
}

void paint_cover(ImDrawList* dl, ImVec2 min, ImVec2 max, const ImageView& picture, float rounding, ImDrawFlags corners) {
    const UvRect uv = cover_uv(max - min, picture.size);
    dl->AddImageRounded(picture.texture, min, max, uv.min, uv.max, ImGui::GetColorU32(IM_COL32_WHITE), rounding, corners);
}

void cover_picture(const ImageView& picture, float width, float height, Pt rounding) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, height));
    if (!ImGui::IsItemVisible()) return;
    paint_cover(ImGui::GetWindowDrawList(), min, min + ImVec2(width, height), picture, px(rounding));
}

}  // namespace orvel
