// The busy indicator: an arc that turns while something is awaited, at the frame rate the wait
// already has. Sizes are in points.
#pragma once
#include "widgets/theme.hpp"
#include "widgets/ui_context.hpp"

namespace orvel::ui {

// Where a busy indicator gets its frames. Borrowed: from whatever else is drawing (a request in
// flight repaints every 120 ms); an idle window must not be kept awake by it. Still: the wait has
// ended without an answer, so it stands at rest and asks for nothing. Ticking: an eighth turn each
// second, for waits that can last hours; its frames coincide with the once-a-second repaint that
// such a wait already has.
enum class SpinnerFrames { Borrowed, Still, Ticking };
// The side of the square a spinner of `radius` takes, for rows that centre it before it is drawn.
constexpr Pt spinner_side(Pt radius) { return radius * 2.0f + 4_pt; }
void spinner(UiContext& ui, Pt radius = 8_pt, unsigned colour = palette::accent,
             SpinnerFrames frames = SpinnerFrames::Borrowed);

}  // namespace orvel::ui
