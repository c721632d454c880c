#include "widgets/controls.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "imgui_stdlib.h"
#include "item_hooks.hpp"
#include "widgets/input_method_rule.hpp"
#include "widgets/keyboard.hpp"
#include "widgets/layout.hpp"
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

// The caret's blink: on for the first half of each second after the last edit or caret move, then
// steady after a while without typing, so a focused field costs no frames while nobody types.
constexpr float CARET_PERIOD = 1.0f;
constexpr float CARET_ON = 0.5f;
constexpr float CARET_TIMEOUT = 5.0f;
// ImGui restarts its caret timer at this value on every edit (it keeps its caret steady a while).
constexpr float IMGUI_CARET_RESET = -0.30f;

struct CaretState {
    bool on = false;
    std::optional<float> until_change;  // seconds; none once the caret has stopped blinking
};

// The focused field's caret now. None while no text field has focus.
std::optional<CaretState> caret_state() {
    ImGuiContext& g = *GImGui;
    const ImGuiInputTextState* state = ImGui::GetInputTextState(g.ActiveId);
    if (!state) return std::nullopt;
    const float since_reset = std::max(0.0f, state->CursorAnim - IMGUI_CARET_RESET);
    if (since_reset >= CARET_TIMEOUT) return CaretState{true, std::nullopt};
    const float phase = std::fmod(since_reset, CARET_PERIOD);
    const bool on = phase < CARET_ON;
    // The timeout falls on an edge (a whole period), where an "off" half ends anyway.
    return CaretState{on, (on ? CARET_ON : CARET_PERIOD) - phase};
}

// Any key or click while a field has focus starts the blink again, also one that neither edits nor
// moves the caret (ImGui restarts its timer only for those). This frame's input is ImGui's trail of
// the events it took in NewFrame.
void restart_blink_on_input() {
    ImGuiContext& g = *GImGui;
    ImGuiInputTextState* state = ImGui::GetInputTextState(g.ActiveId);
    if (!state) return;
    for (const ImGuiInputEvent& e : g.InputEventsTrail) {
        const bool pressed = (e.Type == ImGuiInputEventType_Key && e.Key.Down) ||
                             (e.Type == ImGuiInputEventType_MouseButton && e.MouseButton.Down) ||
                             e.Type == ImGuiInputEventType_Text;
        if (pressed) {
            state->CursorAnimReset();
            return;
        }
    }
}

std::string visible_part(const char* label) {
    const char* end = ImGui::FindRenderedTextEnd(label);
    return std::string(label, end);
}

}  // namespace

ImFont* font_for(const Fonts& fonts, bool strong) { return strong && fonts.bold ? fonts.bold : fonts.regular; }

ImU32 paint(unsigned hex, unsigned alpha) { return ImGui::GetColorU32(rgb(hex, alpha)); }

void space(Pt amount) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + px(amount)); }

void same_line(Pt gap) { ImGui::SameLine(0.0f, px(gap)); }

void note_item(ImGuiID id, std::string_view label) {
    ImGuiContext& g = *GImGui;
    if (!g.TestEngineHookItems) return;
    const std::string copy(label);
    ImGuiTestEngineHook_ItemInfo(&g, id, copy.c_str(), g.LastItemData.StatusFlags);
}

void name_item(std::string_view name) {
    ImGuiContext& g = *GImGui;
    if (!g.TestEngineHookItems) return;
    static_cast<ItemObserver*>(g.TestEngine)->item_name(g.LastItemData.ID, name);
}

void describe_item(const ItemTraits& traits) {
    ImGuiContext& g = *GImGui;
    if (!g.TestEngineHookItems) return;
    static_cast<ItemObserver*>(g.TestEngine)->item_traits(g.LastItemData.ID, traits);
}

void name_tooltip(const Fonts& fonts, std::string_view name) {
    name_item(name);
    if (!ImGui::IsItemHovered() && !keyboard_focused()) return;
    ImGui::BeginTooltip();
    text(fonts, name);
    ImGui::EndTooltip();
}

ImVec2 text_size_of(const Fonts& fonts, std::string_view s, TextStyle style) {
    const FontScope font(font_for(fonts, style.strong), style.size);
    return ImGui::CalcTextSize(s.data(), s.data() + s.size());
}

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
            resume = p + n;
        } else if (p > line && !no_line_start(c) && (is_wide(c) || is_wide(prev)) && prev != ' ' && prev != '\t') {
            cut = resume = p;  // Chinese text may break between any two characters
        }
        const float advance = baked->GetCharAdvance(static_cast<ImWchar>(c));
        if (!blank && x + advance > width && p > line) {
            if (!cut || cut <= line) cut = resume = p;  // one word wider than the line: break inside it
            lines.emplace_back(line, static_cast<std::size_t>(cut - line));
            line = resume;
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
    lines.emplace_back(line, static_cast<std::size_t>(end - line));
    return lines;
}

ImVec2 wrapped_text_size(const Fonts& fonts, std::string_view s, TextStyle style, float wrap_width) {
    const FontScope font(font_for(fonts, style.strong), style.size);
    const std::vector<std::string_view> lines = wrap_lines(s, wrap_width);
    float width = 0.0f;
    for (std::string_view line : lines) width = std::max(width, ImGui::CalcTextSize(line.data(), line.data() + line.size()).x);
    const float n = static_cast<float>(lines.size());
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
        ImGui::BeginGroup();
        {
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
    const ImRect rect = GImGui->LastItemData.Rect;
    const ImGuiID item = ImGui::GetID(id);
    ImGui::ItemAdd(rect, item, nullptr, ImGuiItemFlags_NoTabStop);
    note_item(item, s);
    describe_item({.role = ItemRole::Heading});
    focus_ring(rect.Min, rect.Max, px(4_pt));
}

void text_centred(const Fonts& fonts, std::string_view s, TextStyle style, float width) {
    const ImVec2 size = wrapped_text_size(fonts, s, style, width);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, size.y));
    note_item(0, s);
    if (!ImGui::IsItemVisible()) return;
    const FontScope font(font_for(fonts, style.strong), style.size);
    const ImU32 colour = paint(style.colour);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float y = pos.y;
    for (std::string_view line : wrap_lines(s, width)) {
        const float line_w = ImGui::CalcTextSize(line.data(), line.data() + line.size()).x;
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
    dl->AddText(font, px(style.size), left_bottom - ImVec2(0.0f, px(style.size)), paint(style.colour), s.data(),
                s.data() + s.size());
}

bool pill_button(const Fonts& fonts, const char* label, const PillStyle& style, const char* id) {
    const std::string shown = visible_part(label);
    const TextStyle ts{text_size::button, style.text_colour, false};
    const ImVec2 label_size = text_size_of(fonts, shown, ts);
    const float width = style.full_width ? ImGui::GetContentRegionAvail().x
                                         : std::max(label_size.x + px(40_pt), px(style.min_width));
    const ImVec2 size(width, px(style.height));
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id ? id : label, size, ImGuiButtonFlags_EnableNav);
    const bool hovered = ImGui::IsItemHovered();
    note_item(ImGui::GetItemID(), shown);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = size.y / 2.0f;
    if (style.fill) {
        const bool accent = *style.fill == palette::accent && style.fill_alpha == 255;
        dl->AddRectFilled(pos, pos + size, paint(hovered && accent ? palette::accent_hover : *style.fill, style.fill_alpha), r);
    } else if (hovered) {
        dl->AddRectFilled(pos, pos + size, paint(palette::divider), r);
    }
    paint_text(fonts, dl, pos + ImVec2(size.x - label_size.x, size.y + label_size.y) / 2.0f, shown, ts);
    focus_ring(pos, pos + size, r);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clicked;
}

bool primary_button(const Fonts& fonts, const char* label) {
    return pill_button(fonts, label, {.height = 42_pt, .fill = palette::accent, .text_colour = palette::text_on_accent,
                                      .full_width = true});
}

bool tab_pill(const Fonts& fonts, const char* label, bool selected) {
    PillStyle s{.height = 32_pt, .min_width = 80_pt};
    if (selected) {
        s.fill = palette::accent;
        s.fill_alpha = 38;
        s.text_colour = palette::accent;
    } else {
        s.text_colour = palette::text_secondary;
    }
    // Tab stops at the selected tab only, and goes on into its form; the arrow keys reach the others.
    ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, !selected);
    const bool clicked = pill_button(fonts, label, s);
    describe_item({.role = ItemRole::Tab, .selected = selected});
    ImGui::PopItemFlag();
    return clicked;
}

bool button(const Fonts& fonts, const char* label, const ButtonStyle& style) {
    const FontScope font(fonts.regular, style.text_size);
    // Hovering a filled button lightens it; a transparent one gets the usual hover fill.
    const bool accent = style.fill == palette::accent;
    const ImU32 hover = accent ? rgb(palette::accent_hover) : rgb(palette::divider);
    StyleColours colours;
    colours.push(ImGuiCol_Button, rgb(style.fill, style.fill_alpha))
        .push(ImGuiCol_ButtonHovered, hover)
        .push(ImGuiCol_ButtonActive, hover)
        .push(ImGuiCol_Text, rgb(style.text_colour));
    const float pad_y = std::max(ImGui::GetStyle().FramePadding.y, (px(MIN_WIDGET_HEIGHT) - ImGui::GetFontSize()) / 2.0f);
    StyleVars vars;
    vars.push(ImGuiStyleVar_FrameRounding, px(style.rounding))
        .push(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x + px(style.extra_padding), pad_y));
    const bool clicked = ImGui::Button(label);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    focus_ring(min, max, std::min(px(style.rounding), (max.y - min.y) / 2.0f));
    pointing_hand_if_hovered();
    return clicked;
}

float button_width(const Fonts& fonts, const char* label, const ButtonStyle& style) {
    return text_size_of(fonts, visible_part(label), {style.text_size}).x +
           2.0f * (ImGui::GetStyle().FramePadding.x + px(style.extra_padding));
}

bool ghost_button(const Fonts& fonts, const char* label, unsigned text_colour) {
    return button(fonts, label, {.fill = 0x000000, .fill_alpha = 0, .text_colour = text_colour, .rounding = 9_pt});
}

bool chip_button(const Fonts& fonts, const char* label, bool highlighted) {
    return button(fonts, label,
                  {.fill = highlighted ? palette::accent : palette::chip,
                   .text_colour = highlighted ? palette::text_on_accent : palette::text,
                   .rounding = 20_pt});
}

std::optional<Clock::duration> caret_blink_wait() {
    const auto caret = caret_state();
    if (!caret || !caret->until_change) return std::nullopt;
    // A little past the edge, so the frame that wakes there sees the caret already switched.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(*caret->until_change + 0.01f));
}

namespace {

// The caret of the text edit just drawn (which must be the active one), 2 points wide, where ImGui
// placed its own: ImGui reports that place for input methods in the same frame.
void paint_caret(ImU32 colour) {
    restart_blink_on_input();
    const auto caret = caret_state();
    const ImGuiPlatformImeData& ime = GImGui->PlatformImeData;
    if (!caret || !caret->on || !ime.WantVisible) return;
    const float x = ime.InputPos.x + 1.0f;  // ImGui reports one pixel left of its caret
    const float top = ime.InputPos.y + 1.0f;
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x, top), ImVec2(x + px(2_pt), top + ime.InputLineHeight - 2.0f), colour);
}

// ImGui drops the characters of the frame in which a field is activated through navigation (they
// could be the key that activated it). After Tab they are only what was typed next, and a quick
// typist on a slow machine (software OpenGL, a busy virtual machine) would lose the first letters:
// hand them back to the queue, ahead of anything typed since, for the field's next frame.
void keep_typing_after_tab(ImGuiID field) {
    ImGuiContext& g = *GImGui;
    ImVector<ImWchar>& typed = g.IO.InputQueueCharacters;
    if (typed.empty() || g.ActiveId == field || g.NavActivateId != field ||
        !(g.NavActivateFlags & ImGuiActivateFlags_FromTabbing))
        return;
    for (int i = typed.Size - 1; i >= 0; --i) {
        ImGuiInputEvent e;
        e.Type = ImGuiInputEventType_Text;
        e.Source = ImGuiInputSource_Keyboard;
        e.EventId = g.InputEventsNextEventId++;
        e.Text.Char = typed[i];
        g.InputEventsQueue.push_front(e);
    }
    typed.resize(0);
}

}  // namespace

bool text_field(const Fonts& fonts, const char* id, std::string& value, bool masked, const char* hint,
                const char* name) {
    const ImVec2 margin = px(10_pt, 7_pt);
    const float inner_pad_y = px(3_pt);
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 size(width, px(text_size::body) + 2.0f * inner_pad_y + 2.0f * margin.y);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(pos, pos + size, paint(palette::field), px(8_pt));
    dl->AddRect(pos, pos + size, paint(palette::divider), px(8_pt), 0, px(1_pt));

    ImGui::SetCursorScreenPos(pos + margin);
    bool entered = false;
    {
        const FontScope font(fonts.regular, text_size::body);
        StyleVars vars;
        vars.push(ImGuiStyleVar_FramePadding, ImVec2(0.0f, inner_pad_y)).push(ImGuiStyleVar_FrameBorderSize, 0.0f);
        // ImGui's own caret is 1 px and blinks 0.8 s on, 0.4 s off; ours is painted below instead.
        const ImU32 caret_colour = ImGui::GetColorU32(ImGuiCol_InputTextCursor);
        StyleColours colours;
        colours.push(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0))
            .push(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0))
            .push(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0))
            .push(ImGuiCol_TextDisabled, rgb(palette::text_muted))
            .push(ImGuiCol_InputTextCursor, IM_COL32(0, 0, 0, 0));
        ImGui::SetNextItemWidth(width - 2.0f * margin.x);
        ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue;
        if (masked) flags |= ImGuiInputTextFlags_Password;
        const ImGuiID field = ImGui::GetID(id);
        note_text_field(field, masked);
        keep_typing_after_tab(field);
        entered = hint ? ImGui::InputTextWithHint(id, hint, &value, flags) : ImGui::InputText(id, &value, flags);
        if (name) name_item(name);
        describe_item({.role = masked ? ItemRole::PasswordField : ItemRole::TextField,
                       .value = masked ? std::string_view() : std::string_view(value)});
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
        if (ImGui::IsItemActive()) paint_caret(caret_colour);
        focus_ring(pos, pos + size, px(8_pt));
    }
    // Continue below the frame, not below the inner edit.
    ImGui::SetCursorScreenPos(pos);
    ImGui::Dummy(size);
    return entered;
}

bool labelled_field(const Fonts& fonts, const char* label, std::string& value, bool masked, const char* hint) {
    text(fonts, label, {text_size::small, palette::text_secondary});
    space(2_pt);
    const std::string id = std::string("##") + label;
    const bool entered = text_field(fonts, id.c_str(), value, masked, hint, label);
    space(8_pt);
    return entered;
}

void section_separator() {
    space(12_pt);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size(ImGui::GetContentRegionAvail().x, px(1_pt));
    ImGui::GetWindowDrawList()->AddRectFilled(pos, pos + size, paint(palette::divider));
    ImGui::Dummy(size);
    space(12_pt);
}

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

void begin_panel(const char* id, ImVec2 padding, ImGuiWindowFlags extra_flags) {
    StyleVars vars;
    vars.push(ImGuiStyleVar_WindowPadding, padding)
        .push(ImGuiStyleVar_WindowRounding, 0.0f)
        .push(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const StyleColours fill(ImGuiCol_WindowBg, rgb(palette::panel));
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | extra_flags);
}

void begin_area(const char* id, ImVec2 padding, ImGuiChildFlags extra_child_flags, ImGuiWindowFlags extra_flags) {
    const StyleVars vars(ImGuiStyleVar_WindowPadding, padding);
    ImGui::BeginChild(id, ImVec2(0.0f, 0.0f),
                      ImGuiChildFlags_AlwaysUseWindowPadding | ImGuiChildFlags_NavFlattened | extra_child_flags,
                      ImGuiWindowFlags_NoSavedSettings | extra_flags);
}

ContentColumn::ContentColumn(bool busy) {
    const float avail = ImGui::GetContentRegionAvail().x;
    const float width = std::min(avail, px(layout::CONTENT_COLUMN_WIDTH));
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) / 2.0f));
    // A child window gives the column its own width for wrapping and full-width controls; the mouse
    // wheel still scrolls the area around it, and Tab goes through it as through the area.
    ImGui::BeginChild("content", ImVec2(width, 0.0f), ImGuiChildFlags_AutoResizeY | ImGuiChildFlags_NavFlattened,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    disabled_.emplace(busy);
}

ContentColumn::~ContentColumn() {
    ImGui::Dummy(ImVec2(0.0f, 0.0f));  // trailing space() must count as content
    disabled_.reset();
    ImGui::EndChild();
}

Dialog::Dialog(const Fonts& fonts, const char* title, const char* id, bool* open, Pt content_width) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowContentSize(ImVec2(px(content_width), 0.0f));
    {
        StyleVars vars;
        vars.push(ImGuiStyleVar_WindowPadding, px(18_pt, 14_pt)).push(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin(id, nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    }
    // Escape closes the dialog that has focus (a text field in it included: the key that ends the
    // edit also ends the dialog), or, while the main panels have it, the open dialogs. The main
    // panels are the windows that never come to the front.
    if (open && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        const ImGuiWindow* focused = GImGui->NavWindow ? GImGui->NavWindow->RootWindow : nullptr;
        const bool other_dialog_focused = focused && focused != ImGui::GetCurrentWindow() &&
                                          !(focused->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus);
        if (!other_dialog_focused) *open = false;
    }
    // The window's fill and shadow go beneath once its size is known.
    backdrop_.emplace();

    // Title row: the title on the left, the close button at the right edge.
    const float row_top = ImGui::GetCursorPosY();
    const float close_side = px(26_pt);
    text(fonts, title, {text_size::body, palette::text, true});
    describe_item({.role = ItemRole::Heading});
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + px(content_width) - close_side, row_top - px(4_pt)));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##close", ImVec2(close_side, close_side), ImGuiButtonFlags_EnableNav) && open) *open = false;
    const bool hovered = ImGui::IsItemHovered();
    note_item(ImGui::GetItemID(), "关闭");
    focus_ring(p, p + ImVec2(close_side, close_side), px(8_pt));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered) dl->AddRectFilled(p, p + ImVec2(close_side, close_side), paint(palette::divider), px(8_pt));
    const ImVec2 c = p + ImVec2(close_side, close_side) / 2.0f;
    const float arm = px(4.5_pt);
    const ImU32 x_col = paint(hovered ? palette::text : palette::text_secondary);
    dl->AddLine(c + ImVec2(-arm, -arm), c + ImVec2(arm, arm), x_col, px(1.6_pt));
    dl->AddLine(c + ImVec2(-arm, arm), c + ImVec2(arm, -arm), x_col, px(1.6_pt));
    pointing_hand_if_hovered();
    name_tooltip(fonts, "关闭");
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), row_top + close_side));
    space(4_pt);
}

Dialog::~Dialog() {
    ImGui::Dummy(ImVec2(0.0f, 0.0f));  // trailing space() must count as content
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* dl = backdrop_->beneath();
    const ImVec2 min = window->Pos;
    const ImVec2 max = window->Pos + window->Size;
    const float rounding = px(12_pt);
    // Soft shadow offset (10, 20): stacked translucent layers approximate a 15 px blur.
    dl->PushClipRectFullScreen();
    const ImVec2 offset = px(10_pt, 20_pt);
    constexpr int layers = 8;
    for (int i = layers; i >= 1; --i) {
        const float grow = px(15_pt) * static_cast<float>(i) / layers;
        const unsigned alpha = static_cast<unsigned>(96.0f / layers * 1.4f * (1.0f - static_cast<float>(i - 1) / layers));
        dl->AddRectFilled(min + offset - ImVec2(grow, grow), max + offset + ImVec2(grow, grow), IM_COL32(0, 0, 0, alpha),
                          rounding + grow);
    }
    dl->AddRectFilled(min, max, rgb(palette::card), rounding);
    dl->AddRect(min, max, rgb(palette::window_border), rounding, 0, px(1_pt));
    dl->PopClipRect();
    backdrop_.reset();
    ImGui::End();
}

}  // namespace orvel::ui
