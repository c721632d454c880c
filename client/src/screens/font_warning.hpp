// "⚠ 未找到中文字体", shown when no Chinese font was found: then the fonts cannot draw the warning's
// own text, so it is shown as a picture made beforehand and compiled into the program.
#pragma once
#include "app/layer.hpp"

#include <cstdint>
#include <optional>
#include <span>

#include "fonts/font_install.hpp"
#include "widgets/textures.hpp"

namespace orvel {

inline constexpr const char* kNoCjkWarning = "⚠ 未找到中文字体";

// The embedded picture of the warning (PNG, drawn at half its pixel size).
std::span<const std::uint8_t> no_cjk_warning_png();

// Draws the warning at the cursor; `picture` is made on first use and kept by the caller. Falls
// back to text if the picture cannot be decoded.
void draw_no_cjk_warning(const Fonts& fonts, std::optional<Texture>& picture, TextureGraveyard& graveyard);

}  // namespace orvel
