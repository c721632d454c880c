// Palette, text sizes, the look installed at start, and the display scale every size goes through.
#pragma once
#include "imgui.h"

namespace orvel {

// RGB hex plus an optional unmultiplied alpha.
constexpr ImU32 rgb(unsigned hex, unsigned alpha = 255) {
    return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, alpha);
}

namespace palette {
inline constexpr unsigned accent = 0x2ECE96;
inline constexpr unsigned accent_hover = 0x42DCA8;
inline constexpr unsigned text = 0xEAEDF1;
inline constexpr unsigned text_secondary = 0x989FAA;
inline constexpr unsigned text_muted = 0x68707C;
inline constexpr unsigned text_on_accent = 0x07140F;
inline constexpr unsigned chip = 0x262A33;
inline constexpr unsigned divider = 0x2E333D;  // also borders and hover fill
inline constexpr unsigned card = 0x1C1F26;     // plan cards and windows
inline constexpr unsigned panel = 0x14161B;
inline constexpr unsigned field = 0x0F1115;
inline constexpr unsigned card_placeholder = 0x1A2823;
inline constexpr unsigned card_tagline = 0xD6F0E6;
inline constexpr unsigned error = 0xE97070;
inline constexpr unsigned info = 0x78CA8E;
}  // namespace palette

namespace text_size {
inline constexpr float heading = 22.0f;
inline constexpr float body = 15.0f;
inline constexpr float button = 15.0f;
inline constexpr float small = 13.0f;
}  // namespace text_size

// Interactive widgets are never lower than this (points).
inline constexpr float MIN_WIDGET_HEIGHT = 34.0f;

// Sizes in this program are written in points, as at 100 % display scaling; px() turns them into
// pixels at the current scale. The scale lives in the style (FontScaleDpi), which also makes ImGui
// rasterise every font at the scaled size, so text stays sharp. Text sizes handed to PushFont stay
// in points: ImGui scales those itself.
inline float ui_scale() { return ImGui::GetStyle().FontScaleDpi; }
inline float px(float points) { return points * ui_scale(); }
inline ImVec2 px(float x, float y) { return ImVec2(px(x), px(y)); }

// Installs the colours and metrics on `style`, every size multiplied by `scale` (the monitor's
// content scale: 1 at 96 dpi, 2 at 192 dpi). Called at start and again when the scale changes.
void install_theme(ImGuiStyle& style, float scale = 1.0f);

}  // namespace orvel
