/*
 * Breaks UTF-8 text into lines, measures it and draws it. Wrapped drawing and wrapped measuring
 * share wrap_lines(), so a height reserved beforehand matches the lines drawn later. That function
 * measures with ImGui's current font, so its callers here push a FontScope first. text() and
 * focus_heading() both draw through draw_text() and then note the item themselves, while
 * text_centred() reserves its space first and paints into it. paint_text() goes straight to a draw
 * list, without wrapping or moving the cursor.
 */
#include "widgets/text.hpp"

#include <algorithm>
#include <string_view>

#include "imgui_internal.h"
#include "widgets/drawing.hpp"
#include "widgets/item_notes.hpp"
#include "widgets/keyboard.hpp"
#include "widgets/scopes.hpp"

namespace orvel::ui {

namespace {

// Ideographs, kana, hangul and full-width forms: lines may break on either side of them.
bool is_wide(unsigned c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Closing punctuation stays with the text before it.
bool no_line_start(unsigned c) {
    static constexpr std::u32string_view closing = U"，。、；：！？）」』》〉】〕”’…·,.;:!?)]}%";
    return closing.find(static_cast<char32_t>(c)) != std::u32string_view::npos;
}

// Lines of one wrapped paragraph sit closer than separate items: this much of the text size apart.
constexpr float LINE_GAP = 0.3f;

}  // namespace

ImVec2 text_size_of(const Fonts& fonts, std::string_view s, TextStyle style) {
    const FontScope font(font_for(fonts, style.strong), style.size);
    return ImGui::CalcTextSize(s.data(), s.data() + s.size());
}

// Greedy: characters are added until one overflows, then the line ends at the last permitted break
// and the scan restarts behind it. The views point into `s`, so its characters must outlive them.
std::vector<std::string_view> wrap_lines(std::string_view s, float width) {
    std::vector<std::string_view> lines;
    ImFontBaked* baked = ImGui::GetFontBaked();
    const char* const end = s.data() + s.size();
    const char* line = s.data();
    const char* p = line;
    // Where the current line may end, and where the next one then starts.
    const char* cut = nullptr;
    const char* resume = nullptr;
    float x = 0.0f;
    unsigned prev = 0;
    while (p < end) {
        unsigned c = 0;
        const int n = std::max(1, ImTextCharFromUtf8(&c, p, end));
        if (c == '\n') {
            lines.emplace_back(line, static_cast<std::size_t>(p - line));
            line = p + n;
            p = line;
            cut = resume = nullptr;
            x = 0.0f;
            prev = 0;
            continue;
        }
        const bool blank = c == ' ' || c == '\t';
        if (blank) {
            if (!cut || resume != p) cut = p;  // the line may end before a run of blanks
            // Further blanks move only the restart: in "ab  cd" the cut stays at byte 2 while
            // resume goes from 3 to 4, so the next line begins with "cd".
            resume = p + n;
        } else if (p > line && !no_line_start(c) && (is_wide(c) || is_wide(prev)) && prev != ' ' && prev != '\t') {
            // Closing marks do not get here: with room for two wide characters, "中文，" breaks
            // before 文 and the comma keeps its company. After a blank the cut already lies before
            // it and must stay there.
            cut = resume = p;  // Chinese text may break between any two characters
        }
        const float advance = baked->GetCharAdvance(static_cast<ImWchar>(c));
        // Blanks may hang past the width. Requiring p > line gives each line at least one
        // character, so the loop ends even when the width is less than one glyph.
        if (!blank && x + advance > width && p > line) {
            if (!cut || cut <= line) cut = resume = p;  // one word wider than the line: break inside it
            lines.emplace_back(line, static_cast<std::size_t>(cut - line));
            line = resume;
            // Characters between the break and the overflow are measured again, now as part of the
            // new line.
            p = line;
            cut = resume = nullptr;
            x = 0.0f;
            prev = 0;
            continue;
        }
        x += advance;
        prev = c;
        p += n;
    }
    // Added even when empty: "" gives one empty line and "a\n" gives two lines, so callers can
    // count on at least one.
    lines.emplace_back(line, static_cast<std::size_t>(end - line));
    return lines;
}

ImVec2 wrapped_text_size(const Fonts& fonts, std::string_view s, TextStyle style, float wrap_width) {
    const FontScope font(font_for(fonts, style.strong), style.size);
    const std::vector<std::string_view> lines = wrap_lines(s, wrap_width);
    float width = 0.0f;
    for (std::string_view line : lines) width = std::max(width, ImGui::CalcTextSize(line.data(), line.data() + line.size()).x);
    const float n = static_cast<float>(lines.size());
    // Gaps lie only between lines: three 10-pixel lines with gaps of 3 take 30 + 6 = 36.
    const float height = n * ImGui::GetTextLineHeight() + (n - 1.0f) * px(style.size * LINE_GAP);
    return ImVec2(width, height);
}

namespace {

// The lines of text() without telling observers of them.
void draw_text(const Fonts& fonts, std::string_view s, TextStyle style) {
    const FontScope font(font_for(fonts, style.strong), style.size);
    const StyleColours colour(ImGuiCol_Text, rgb(style.colour));
    const float wrap_pos = ImGui::GetCurrentWindow()->DC.TextWrapPos;
    if (wrap_pos >= 0.0f) {
        // ImGui breaks lines only at blanks; Chinese has none, so lines are cut here instead.
        const float width = ImGui::CalcWrapWidthForPos(ImGui::GetCursorScreenPos(), wrap_pos);
        // The group makes the lines one item, whose rectangle focus_heading() reads afterwards.
        ImGui::BeginGroup();
        {
            // Popped before EndGroup(), so the paragraph is followed by the normal item spacing,
            // not the line gap.
            const StyleVars spacing(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, px(style.size * LINE_GAP)));
            for (std::string_view line : wrap_lines(s, width)) ImGui::TextUnformatted(line.data(), line.data() + line.size());
        }
        ImGui::EndGroup();
    } else {
        ImGui::TextUnformatted(s.data(), s.data() + s.size());
    }
}

}  // namespace

void text(const Fonts& fonts, std::string_view s, TextStyle style) {
    draw_text(fonts, s, style);
    note_item(0, s);
}

void focus_heading(const Fonts& fonts, const char* id, std::string_view s, TextStyle style) {
    {
        const WrapScope wrap;
        draw_text(fonts, s, style);
    }
    // Must be read before ItemAdd() below, which replaces the last item's data.
    const ImRect rect = GImGui->LastItemData.Rect;
    const ImGuiID item = ImGui::GetID(id);
    // Registers the area already drawn as an item that can take focus; without ItemSize() the
    // layout does not advance a second time.
    ImGui::ItemAdd(rect, item, nullptr, ImGuiItemFlags_NoTabStop);
    note_item(item, s);
    describe_item({.role = ItemRole::Heading});
    // Drawn tight around the text, the ring touched the glyphs.
    ImRect ring = rect;
    ring.Expand(px(HEADING_RING_MARGIN_X, HEADING_RING_MARGIN_Y));
    focus_ring(ring.Min, ring.Max, px(8_pt));
}

void text_centred(const Fonts& fonts, std::string_view s, TextStyle style, float width) {
    const ImVec2 size = wrapped_text_size(fonts, s, style, width);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Space is reserved and the text noted even when scrolled out of view; only the painting is
    // skipped.
    ImGui::Dummy(ImVec2(width, size.y));
    note_item(0, s);
    if (!ImGui::IsItemVisible()) return;
    const FontScope font(font_for(fonts, style.strong), style.size);
    const ImU32 colour = paint(style.colour);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float y = pos.y;
    for (std::string_view line : wrap_lines(s, width)) {
        const float line_w = ImGui::CalcTextSize(line.data(), line.data() + line.size()).x;
        // A 40-pixel line in a width of 100 starts 30 in; one wider than the width starts at the
        // left edge.
        dl->AddText(ImVec2(pos.x + std::max(0.0f, (width - line_w) / 2.0f), y), colour, line.data(), line.data() + line.size());
        y += ImGui::GetTextLineHeight() + px(style.size * LINE_GAP);
    }
}

void text_wrapped(const Fonts& fonts, std::string_view s, TextStyle style) {
    const WrapScope wrap;
    text(fonts, s, style);
}

void paint_text(const Fonts& fonts, ImDrawList* dl, ImVec2 left_bottom, std::string_view s, TextStyle style) {
    ImFont* font = font_for(fonts, style.strong);
    if (!font) font = ImGui::GetFont();
    // AddText() takes the top-left corner, so the text size is subtracted: a bottom at 100 with
    // 28-pixel text starts at 72.
    dl->AddText(font, px(style.size), left_bottom - ImVec2(0.0f, px(style.size)), paint(style.colour), s.data(),
                s.data() + s.size());
}

}  // namespace orvel::ui
