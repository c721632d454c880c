#include "widgets/spinner.hpp"

#include <chrono>
#include <cmath>

#include "imgui_internal.h"
#include "widgets/drawing.hpp"

namespace orvel::ui {

void spinner(UiContext& ui, Pt radius, unsigned colour, SpinnerFrames frames) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size = px(spinner_side(radius), spinner_side(radius));
    ImGui::Dummy(size);
    const double t = ImGui::GetTime();
    float start = 0.0f;  // Still: at rest
    if (frames == SpinnerFrames::Borrowed) {
        start = static_cast<float>(t) * 6.0f;
    } else if (frames == SpinnerFrames::Ticking) {
        // Whole seconds, each an eighth turn on: every frame it asks for shows the arc one step on.
        const double step = std::floor(t);
        start = static_cast<float>(step) * (2.0f * IM_PI / 8.0f);
        const double next = step + 1.0 - t;
        ui.request_repaint_after(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(next + 0.005)));
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(pos + size / 2.0f, px(radius), start, start + 4.5f, 24);
    dl->PathStroke(paint(colour), 0, px(2.5_pt));
}

}  // namespace orvel::ui
