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
inline constexpr unsigned window_border = 0x3C3C3C;  // floating windows' outline
inline constexpr unsigned scrollbar_hover = 0x3C424E;
inline constexpr unsigned scrollbar_active = 0x4A5160;
inline constexpr unsigned caret = 0xC0DEFF;
inline constexpr unsigned on_picture = 0xFFFFFF;  // text over a picture, above its shade
inline constexpr unsigned shade = 0x000000;       // darkens a picture under text
}  // namespace palette

// Text sizes in points. The four styles most text uses come first; the others belong to one place
// each, listed here so the interface's scale reads in one list.
namespace text_size {
inline constexpr float heading = 22.0f;
inline constexpr float body = 15.0f;
inline constexpr float button = 15.0f;
inline constexpr float small = 13.0f;

inline constexpr float card_title = 33.0f;     // a wall card's product name
inline constexpr float page_title = 29.0f;     // the product page's name
inline constexpr float footer_brand = 25.0f;   // the operator's name in the site footer
inline constexpr float plan_price = 24.0f;
inline constexpr float tier_price = 21.0f;     // prices in the comparison table
inline constexpr float section_title = 18.0f;  // "产品亮点", "套餐 · 报价" and the intro's section titles
inline constexpr float brand = 18.0f;          // "Orvel账号" in the top bar
inline constexpr float plan_name = 17.0f;
inline constexpr float card_tagline = 16.0f;   // a wall card's tagline
inline constexpr float tier_name = 16.0f;      // tier names heading the comparison table
inline constexpr float account_email = 16.0f;  // the signed-in email in the account window
inline constexpr float lead = 15.5f;           // the product page's tagline and description
inline constexpr float label = 14.0f;          // the site footer's labels
inline constexpr float caption = 13.5f;        // the signed-in email in the top bar
inline constexpr float fine = 12.5f;           // the "推荐" badge, the copyright line, the current server
inline constexpr float tier_note = 12.0f;      // notes under the comparison table's prices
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
