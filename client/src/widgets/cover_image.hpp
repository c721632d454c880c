// A picture drawn so that it covers a rectangle completely, centre-cropped, with rounded corners:
// the card backgrounds of the wall and the banners of the product page.
#pragma once
#include "imgui.h"
#include "widgets/image_view.hpp"
#include "widgets/points.hpp"

namespace orvel {

struct UvRect {
    ImVec2 min;
    ImVec2 max;
};

// The centred part of an image of `image` pixels that covers an `area` at a uniform scale. Each
// side keeps at least 2 % of the texture, so extreme aspect ratios never sample a single texel row.
UvRect cover_uv(ImVec2 area, ImVec2 image);

// Paints `picture` over [min, max] (no layout); all in pixels.
void paint_cover(ImDrawList* dl, ImVec2 min, ImVec2 max, const ImageView& picture, float rounding,
                 ImDrawFlags corners = ImDrawFlags_RoundCornersAll);

// Takes `width` x `height` pixels of layout at the cursor and paints the picture there when it is on
// screen, its corners rounded by `rounding`.
void cover_picture(const ImageView& picture, float width, float height, Pt rounding);

}  // namespace orvel
