// The frames that screens draw into: the window's fixed panels and the areas inside them, the
// centred content column, and dialogs with their title row and the rule for Escape.
#pragma once
#include <optional>

#include "imgui.h"
#include "fonts/font_install.hpp"
#include "widgets/points.hpp"
#include "widgets/scopes.hpp"

namespace orvel::ui {

// Begins one of the window's fixed full-width panels (the top bar, the central area): square and
// borderless on the panel colour, never moved or brought in front of a dialog. The caller places
// and sizes it first and ends it with ImGui::End().
void begin_panel(const char* id, ImVec2 padding, ImGuiWindowFlags extra_flags);
// Begins a full-width area of the panel (the top bar, the central area) from the cursor down:
// as tall as its content with ImGuiChildFlags_AutoResizeY, else the rest of the panel. Tab and the
// arrow keys go through it as through the panel. The caller ends it with ImGui::EndChild().
void begin_area(const char* id, ImVec2 padding, ImGuiChildFlags extra_child_flags, ImGuiWindowFlags extra_flags);

// For its lifetime: a centred column at most layout::CONTENT_COLUMN_WIDTH wide inside the scroll
// area, disabled while busy.
class ContentColumn {
public:
    explicit ContentColumn(bool busy);
    ~ContentColumn();
    ContentColumn(const ContentColumn&) = delete;
    ContentColumn& operator=(const ContentColumn&) = delete;

private:
    std::optional<DisabledScope> disabled_;
};

// For its lifetime: a floating window centred on the main window, with a fixed content width, a
// title row with a close button (which clears `*open`), the window fill, border, rounding and a
// soft shadow.
class Dialog {
public:
    Dialog(const Fonts& fonts, const char* title, const char* id, bool* open, Pt content_width);
    ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

private:
    std::optional<Backdrop> backdrop_;
};

}  // namespace orvel::ui
