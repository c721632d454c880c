// Measures several parts of the interface agree on, in points: the central column, the wall's
// cards, and from them the largest box a catalogue picture is drawn into.
#pragma once
#include "widgets/points.hpp"

namespace orvel::layout {

// The central column is at most this wide, centred in the window.
inline constexpr Pt CONTENT_COLUMN_WIDTH = 720_pt;

// A wall card spans the column; its height follows its width, within bounds.
inline constexpr float CARD_HEIGHT_RATIO = 0.46f;
inline constexpr Pt CARD_MIN_HEIGHT = 220_pt;
inline constexpr Pt CARD_MAX_HEIGHT = 400_pt;

// The largest box a catalogue picture is drawn into: a wall card across the widest column (the
// product page's banners are smaller). Pictures are kept at no more pixels than it takes to cover
// it at the display's scale.
inline constexpr Pt PICTURE_BOX_WIDTH = CONTENT_COLUMN_WIDTH;
inline constexpr Pt PICTURE_BOX_HEIGHT = CONTENT_COLUMN_WIDTH * CARD_HEIGHT_RATIO;
static_assert(PICTURE_BOX_HEIGHT >= CARD_MIN_HEIGHT && PICTURE_BOX_HEIGHT <= CARD_MAX_HEIGHT,
              "the widest card's height is its ratio's, within the bounds");

}  // namespace orvel::layout
