// ImGui state that must be undone in the order it was set, held by scope objects: whatever a block
// pushes is popped when the block ends, on every path out of it.
#pragma once
#include "imgui.h"
#include "widgets/points.hpp"

namespace orvel::ui {

// Style variables pushed one by one and popped together.
class StyleVars {
public:
    StyleVars() = default;
    StyleVars(ImGuiStyleVar var, float value) { push(var, value); }
    StyleVars(ImGuiStyleVar var, ImVec2 value) { push(var, value); }
    ~StyleVars() { ImGui::PopStyleVar(count_); }
    StyleVars(const StyleVars&) = delete;
    StyleVars& operator=(const StyleVars&) = delete;

    template <typename Value>  // float or ImVec2, as the variable takes
    StyleVars& push(ImGuiStyleVar var, Value value) {
        ImGui::PushStyleVar(var, value);
        ++count_;
        return *this;
    }

private:
    int count_ = 0;
};

// Style colours pushed one by one and popped together.
class StyleColours {
public:
    StyleColours() = default;
    StyleColours(ImGuiCol idx, ImU32 colour) { push(idx, colour); }
    ~StyleColours() { ImGui::PopStyleColor(count_); }
    StyleColours(const StyleColours&) = delete;
    StyleColours& operator=(const StyleColours&) = delete;

    StyleColours& push(ImGuiCol idx, ImU32 colour) {
        ImGui::PushStyleColor(idx, colour);
        ++count_;
        return *this;
    }

private:
    int count_ = 0;
};

class FontScope {
public:
    FontScope(ImFont* font, Pt size) { ImGui::PushFont(font, size.points()); }
    ~FontScope() { ImGui::PopFont(); }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};

// Everything drawn in the scope is dimmed and inert while `disabled`. The flag is read once, so a
// request that a button inside starts (and that sets busy) cannot unbalance the scope.
class DisabledScope {
public:
    explicit DisabledScope(bool disabled) { ImGui::BeginDisabled(disabled); }
    ~DisabledScope() { ImGui::EndDisabled(); }
    DisabledScope(const DisabledScope&) = delete;
    DisabledScope& operator=(const DisabledScope&) = delete;
};

class IdScope {
public:
    explicit IdScope(const char* id) { ImGui::PushID(id); }
    explicit IdScope(int id) { ImGui::PushID(id); }
    ~IdScope() { ImGui::PopID(); }
    IdScope(const IdScope&) = delete;
    IdScope& operator=(const IdScope&) = delete;
};

// Text drawn in the scope wraps at `local_x` (0: the right edge of the column).
class WrapScope {
public:
    explicit WrapScope(float local_x = 0.0f) { ImGui::PushTextWrapPos(local_x); }
    ~WrapScope() { ImGui::PopTextWrapPos(); }
    WrapScope(const WrapScope&) = delete;
    WrapScope& operator=(const WrapScope&) = delete;
};

// A shape under content whose size is known only once the content is drawn (a card, a dialog, the
// status frame): the content goes to an upper draw channel, and the backdrop painted afterwards
// goes beneath it.
class Backdrop {
public:
    Backdrop() : dl_(ImGui::GetWindowDrawList()) {
        dl_->ChannelsSplit(2);
        dl_->ChannelsSetCurrent(1);
    }
    ~Backdrop() { dl_->ChannelsMerge(); }
    Backdrop(const Backdrop&) = delete;
    Backdrop& operator=(const Backdrop&) = delete;

    // Where to paint the backdrop; call after the content.
    ImDrawList* beneath() {
        dl_->ChannelsSetCurrent(0);
        return dl_;
    }

private:
    ImDrawList* dl_;
};

}  // namespace orvel::ui
