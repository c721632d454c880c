/*
 * Rebuilds an ImGuiStyle from the palette and text sizes, so that ImGui's own widgets match the
 * app's colours. The order of steps matters: the style is reset, colours and unscaled metrics are
 * written, and only then are the sizes multiplied by the display scale. The result depends on the
 * arguments alone, so a call can be repeated at another scale.
 */
#include "widgets/theme.hpp"

namespace orvel {

namespace {
// Packs the colour, then unpacks it to the 0 to 1 floats the style stores: 0x2ECE96 with alpha 64
// becomes about (0.18, 0.81, 0.59, 0.25).
ImVec4 col(unsigned hex, unsigned alpha = 255) { return ImGui::ColorConvertU32ToFloat4(rgb(hex, alpha)); }
}  // namespace

void install_theme(ImGuiStyle& style, float scale) {
    style = ImGuiStyle();  // a rescale starts again from unscaled sizes
    // Slots not assigned below, such as the tab colours, keep ImGui's dark values.
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = col(palette::text);
    c[ImGuiCol_TextDisabled] = col(palette::text_muted);
    c[ImGuiCol_TextLink] = col(palette::accent);
    c[ImGuiCol_WindowBg] = col(palette::card);
    c[ImGuiCol_ChildBg] = col(0, 0);
    c[ImGuiCol_PopupBg] = col(palette::card);
    c[ImGuiCol_Border] = col(palette::window_border);
    c[ImGuiCol_BorderShadow] = col(0, 0);
    c[ImGuiCol_FrameBg] = col(palette::field);
    // Hovered and active equal the resting shade, so a field keeps its colour under the mouse.
    c[ImGuiCol_FrameBgHovered] = col(palette::field);
    c[ImGuiCol_FrameBgActive] = col(palette::field);
    c[ImGuiCol_TitleBg] = col(palette::card);
    c[ImGuiCol_TitleBgActive] = col(palette::card);
    c[ImGuiCol_TitleBgCollapsed] = col(palette::card);
    c[ImGuiCol_MenuBarBg] = col(palette::panel);
    c[ImGuiCol_ScrollbarBg] = col(0, 0);
    c[ImGuiCol_ScrollbarGrab] = col(palette::divider);
    c[ImGuiCol_ScrollbarGrabHovered] = col(palette::scrollbar_hover);
    c[ImGuiCol_ScrollbarGrabActive] = col(palette::scrollbar_active);
    c[ImGuiCol_CheckMark] = col(palette::text);
    c[ImGuiCol_SliderGrab] = col(palette::accent);
    c[ImGuiCol_SliderGrabActive] = col(palette::accent_hover);
    c[ImGuiCol_Button] = col(palette::chip);
    c[ImGuiCol_ButtonHovered] = col(palette::divider);
    c[ImGuiCol_ButtonActive] = col(palette::divider);
    c[ImGuiCol_Header] = col(palette::accent, 64);
    c[ImGuiCol_HeaderHovered] = col(palette::divider);
    c[ImGuiCol_HeaderActive] = col(palette::divider);
    c[ImGuiCol_Separator] = col(palette::divider);
    c[ImGuiCol_SeparatorHovered] = col(palette::divider);
    c[ImGuiCol_SeparatorActive] = col(palette::accent);
    c[ImGuiCol_ResizeGrip] = col(0, 0);
    c[ImGuiCol_ResizeGripHovered] = col(palette::divider);
    c[ImGuiCol_ResizeGripActive] = col(palette::accent);
    c[ImGuiCol_InputTextCursor] = col(palette::caret);
    c[ImGuiCol_TableHeaderBg] = col(palette::card);
    c[ImGuiCol_TableBorderStrong] = col(palette::divider);
    c[ImGuiCol_TableBorderLight] = col(palette::divider);
    c[ImGuiCol_TableRowBg] = col(0, 0);
    c[ImGuiCol_TableRowBgAlt] = col(palette::card);
    c[ImGuiCol_TextSelectedBg] = col(palette::accent, 64);
    // Each control draws its own focus ring in its own shape (ui::focus_ring); ImGui's square one
    // would sit on top of it.
    c[ImGuiCol_NavCursor] = col(palette::accent, 0);
    c[ImGuiCol_ModalWindowDimBg] = col(0, 96);

    style.WindowRounding = 12.0f;
    style.WindowBorderSize = 1.0f;
    style.ChildRounding = 10.0f;
    style.PopupRounding = 6.0f;
    style.FrameRounding = 10.0f;
    style.GrabRounding = 10.0f;
    style.TabRounding = 10.0f;
    style.ScrollbarRounding = 10.0f;
    style.FrameBorderSize = 0.0f;

    // Spacing and text sizes.
    style.ItemSpacing = ImVec2(8.0f, 10.0f);
    style.FramePadding = ImVec2(15.0f, 8.0f);
    style.FontSizeBase = text_size::body.points();  // ImGui scales font sizes by FontScaleDpi itself
    style.ScrollbarSize = 12.0f;

    // Must follow the metrics above, since it multiplies the values present at the call: a window
    // rounding of 12 becomes 24 at scale 2. A size assigned later would stay unscaled.
    style.ScaleAllSizes(scale);
    // ScaleAllSizes leaves fonts alone, so text takes the scale here: body at 15 is drawn at 30
    // when the scale is 2.
    style.FontScaleDpi = scale;
}

}  // namespace orvel
