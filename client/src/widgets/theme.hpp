// Palette, text sizes, the look installed at start, and the display scale every size goes through.
#pragma once
#include "imgui.h"
#include "widgets/points.hpp"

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

// Text sizes. The four styles most text uses come first; the others belong to one place
// each, listed here so the interface's scale reads in one list.
namespace text_size {
inline constexpr Pt heading = 22_pt;
inline constexpr Pt body = 15_pt;
inline constexpr Pt button = 15_pt;
inline constexpr Pt small = 13_pt;

inline constexpr Pt card_title = 33_pt;      // a wall card's product name
inline constexpr Pt page_title = 29_pt;      // the product page's name
inline constexpr Pt footer_brand = 25_pt;    // the operator's name in the site footer
inline constexpr Pt plan_price = 24_pt;
inline constexpr Pt tier_price = 21_pt;      // prices in the comparison table
inline constexpr Pt section_title = 18_pt;   // "产品亮点", "套餐 · 报价" and the intro's section titles
inline constexpr Pt brand = 18_pt;           // "Orvel账号" in the top bar
inline constexpr Pt plan_name = 17_pt;
inline constexpr Pt card_tagline = 16_pt;    // a wall card's tagline
inline constexpr Pt tier_name = 16_pt;       // tier names heading the comparison table
inline constexpr Pt account_email = 16_pt;   // the signed-in email in the account window
inline constexpr Pt lead = 15.5_pt;          // the product page's tagline and description
inline constexpr Pt label = 14_pt;           // the site footer's labels
inline constexpr Pt caption = 13.5_pt;       // the signed-in email in the top bar
inline constexpr Pt fine = 12.5_pt;          // the "推荐" badge, the copyright line, the current server
inline constexpr Pt tier_note = 12_pt;       // notes under the comparison table's prices
}  // namespace text_size

// Interactive widgets are never lower than this.
inline constexpr Pt MIN_WIDGET_HEIGHT = 34_pt;

// Installs the colours and metrics on `style`, every size multiplied by `scale` (the monitor's
// content scale: 1 at 96 dpi, 2 at 192 dpi). Called at start and again when the scale changes.
void install_theme(ImGuiStyle& style, float scale = 1.0f);

}  // namespace orvel
