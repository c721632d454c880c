// Lengths in points, as at 100 % display scaling, kept apart from pixels by their type.
//
// Sizes are written in points (`Pt`, `12_pt`); ImGui measures and draws in pixels (plain `float`
// and `ImVec2`). px() is the one way from the first to the second, so a size handed over unscaled
// is a compile error rather than a layout that is wrong only at 200 %. The scale lives in the style
// (FontScaleDpi), which also makes ImGui rasterise every font at the scaled size.
#pragma once
#include <compare>

#include "imgui.h"

namespace orvel {

class Pt {
public:
    constexpr Pt() = default;
    constexpr explicit Pt(float points) : points_(points) {}

    // The bare number of points, for the one ImGui input that takes points: a font size, which
    // ImGui scales itself.
    constexpr float points() const { return points_; }

    constexpr Pt operator-() const { return Pt(-points_); }
    constexpr Pt& operator+=(Pt o) { points_ += o.points_; return *this; }
    constexpr Pt& operator-=(Pt o) { points_ -= o.points_; return *this; }
    friend constexpr Pt operator+(Pt a, Pt b) { return Pt(a.points_ + b.points_); }
    friend constexpr Pt operator-(Pt a, Pt b) { return Pt(a.points_ - b.points_); }
    friend constexpr Pt operator*(Pt a, float k) { return Pt(a.points_ * k); }
    friend constexpr Pt operator*(float k, Pt a) { return Pt(k * a.points_); }
    friend constexpr Pt operator/(Pt a, float k) { return Pt(a.points_ / k); }
    friend constexpr auto operator<=>(Pt, Pt) = default;

private:
    float points_ = 0.0f;
};

inline namespace literals {
constexpr Pt operator""_pt(long double points) { return Pt(static_cast<float>(points)); }
constexpr Pt operator""_pt(unsigned long long points) { return Pt(static_cast<float>(points)); }
}  // namespace literals

// Pixels per point: 1 at 96 dpi, 2 at 192 dpi.
inline float ui_scale() { return ImGui::GetStyle().FontScaleDpi; }
// At a scale of the caller's: before the style has it, or without an ImGui context.
constexpr float px(Pt length, float scale) { return length.points() * scale; }
inline float px(Pt length) { return px(length, ui_scale()); }
inline ImVec2 px(Pt x, Pt y) { return ImVec2(px(x), px(y)); }

}  // namespace orvel
