#include "access/recorder.hpp"

#include <algorithm>
#include <map>

namespace orvel::access {

namespace {

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(' ');
    return std::string(s.substr(first, last - first + 1));
}

std::string visible(const char* label) {
    if (!label) return {};
    return trimmed(std::string_view(label, static_cast<std::size_t>(ImGui::FindRenderedTextEnd(label) - label)));
}

Role role_of(ItemRole r) {
    switch (r) {
        case ItemRole::Button: return Role::Button;
        case ItemRole::Link: return Role::Link;
        case ItemRole::Tab: return Role::Tab;
        case ItemRole::TextField: return Role::TextField;
        case ItemRole::PasswordField: return Role::PasswordField;
        case ItemRole::Image: return Role::Image;
        case ItemRole::Heading: return Role::Heading;
        case ItemRole::Text: return Role::Text;
        case ItemRole::Status: return Role::Status;
        case ItemRole::Panel: return Role::Panel;
    }
    return Role::Text;
}

Rect screen_rect(const ImRect& r, ImVec2 origin) {
    return {r.Min.x + origin.x, r.Min.y + origin.y, r.GetWidth(), r.GetHeight()};
}

// The main window's panel an item sits in: the child area right under the window.
ImGuiWindow* panel_of(ImGuiWindow* window) {
    ImGuiWindow* root = window->RootWindow;
    while (window != root && window->ParentWindow != root) window = window->ParentWindow;
    return window;
}

}  // namespace

Recorder::Recorder() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    next_ = static_cast<ItemObserver*>(g.TestEngine);
    set_item_observer(this);
}

Recorder::~Recorder() { set_item_observer(next_); }

void Recorder::begin_frame() {
    items_.clear();
    panel_names_.clear();
    news_.clear();
    busy_ = false;
}

Recorder::Item* Recorder::find(ImGuiID id) {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}

Recorder::Item& Recorder::add_here(ImGuiID id, const ImRect& rect) {
    ImGuiContext& g = *GImGui;
    Item item;
    item.id = id;
    item.window = g.CurrentWindow;
    item.rect = rect;
    item.disabled = (g.LastItemData.ItemFlags & ImGuiItemFlags_Disabled) != 0;
    item.navigable = id != 0 && !(g.LastItemData.ItemFlags & ImGuiItemFlags_NoNav);
    item.showing = g.CurrentWindow && g.CurrentWindow->ClipRect.Overlaps(rect);
    items_.push_back(std::move(item));
    return items_.back();
}

void Recorder::item_add(ImGuiID id, const ImRect& bb, const ImGuiLastItemData* data) {
    if (next_) next_->item_add(id, bb, data);
    // Windows and child areas report themselves too; they become panels, not controls.
    if (!data || ImGui::FindWindowByID(id)) return;
    add_here(id, data->Rect);
    if (pending_focus_ != 0 && id == pending_focus_) {
        pending_focus_ = 0;
        ImGui::FocusItem();
        ImGui::SetNavCursorVisible(true);
        // A text field takes the keys from this frame on, as when Tab reaches it: the field asks
        // right after this hook whether it is being activated.
        if (data->ItemFlags & ImGuiItemFlags_Inputable) {
            GImGui->NavActivateId = id;
            GImGui->NavActivateFlags = ImGuiActivateFlags_PreferInput | ImGuiActivateFlags_TryToPreserveState;
        }
    }
}

void Recorder::item_info(ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    if (next_) next_->item_info(id, label, flags);
    if (id != 0 && ImGui::FindWindowByID(id)) return;
    Item* item = id != 0 ? find(id) : nullptr;
    if (!item) item = &add_here(id, GImGui->LastItemData.Rect);
    if (std::string shown = visible(label); !shown.empty()) item->label = std::move(shown);
    if (flags & ImGuiItemStatusFlags_Inputable) item->input = true;
}

void Recorder::item_name(ImGuiID id, std::string_view name) {
    if (next_) next_->item_name(id, name);
    if (Item* item = find(id)) item->name = name;
}

void Recorder::item_traits(ImGuiID id, const ItemTraits& traits) {
    if (next_) next_->item_traits(id, traits);
    if (traits.role == ItemRole::Panel) {
        panel_names_.emplace_back(panel_of(GImGui->CurrentWindow), std::string(traits.value));
        return;
    }
    if (!traits.news.empty() && std::find(news_.begin(), news_.end(), traits.news) == news_.end())
        news_.emplace_back(traits.news);
    busy_ = busy_ || traits.busy;
    Item* item = find(id);
    if (!item) return;
    item->role = traits.role;
    item->selected = traits.selected;
    item->value = traits.role == ItemRole::PasswordField ? std::string() : std::string(traits.value);
}

Tree Recorder::build(const WindowFacts& facts) const {
    ImGuiContext& g = *GImGui;
    const ImVec2 origin = facts.origin;
    Tree tree;
    Node window;
    window.key = 1;
    window.role = Role::Window;
    window.name = facts.name;
    window.rect = {origin.x, origin.y, g.IO.DisplaySize.x, g.IO.DisplaySize.y};
    window.states = Showing | (busy_ ? Busy : 0u);
    tree.nodes.push_back(std::move(window));

    // Panels in the order their first item was drawn: the top bar, the central area, the dialogs.
    std::map<ImGuiWindow*, int> panels;
    auto panel_index = [&](ImGuiWindow* w) {
        ImGuiWindow* panel = panel_of(w);
        if (auto it = panels.find(panel); it != panels.end()) return it->second;
        Node node;
        node.key = panel->ID;
        node.parent = 0;
        node.states = Showing;
        node.rect = screen_rect(panel->Rect(), origin);
        if (panel->RootWindow != panel) {
            node.role = Role::Panel;
            // The last name the panel was given this frame. The page that replaces the wall is
            // another panel to a reader, not the wall renamed: a reader tells the user of the panel
            // it enters, never of one it stays in.
            for (const auto& [named, name] : panel_names_)
                if (named == panel) node.name = name;
            node.key = ImHashStr(node.name.c_str(), 0, panel->ID);
        } else {
            // A dialog is a window of its own ("title###id"); the main window has no panel of its own.
            node.role = (panel->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus) ? Role::Panel : Role::Dialog;
            node.name = visible(panel->Name);
        }
        const int index = static_cast<int>(tree.nodes.size());
        tree.nodes.push_back(std::move(node));
        tree.nodes[0].children.push_back(index);
        panels.emplace(panel, index);
        return index;
    };

    std::map<std::uint32_t, int> text_keys;
    for (const Item& item : items_) {
        // A tooltip repeats the name of the control it belongs to (name_tooltip): not a window of
        // its own to a reader.
        if (!item.window || (item.window->RootWindow->Flags & ImGuiWindowFlags_Tooltip)) continue;
        Node node;
        node.name = item.name.empty() ? item.label : item.name;
        if (node.name.empty()) continue;
        if (item.role) node.role = role_of(*item.role);
        else if (item.input) node.role = Role::TextField;
        else node.role = item.id != 0 ? Role::Button : Role::Text;
        // Text items have no ID of their own: their text, window and repeat count are their identity.
        node.key = item.id;
        if (item.id == 0) {
            const ImGuiID base = ImHashStr(node.name.c_str(), 0, item.window->ID);
            node.key = ImHashData(&text_keys[base], sizeof(int), base);
            ++text_keys[base];
        }
        node.value = node.role == Role::TextField ? item.value : std::string();
        node.rect = screen_rect(item.rect, origin);
        unsigned states = 0;
        if (item.showing) states |= Showing;
        // Only a control is disabled: a text is a text, busy or not. A busy window disables all of
        // its content at once, and every state change is an event a reader must take in; told for
        // each text too, they come by the hundred, and a reader that falls fifty behind drops what
        // follows as a flood (Orca prunes the notifications: the busy request's result went unsaid).
        if (item.disabled && item.id != 0) states |= Disabled;
        if (item.selected) states |= Selected;
        if (item.navigable && !item.disabled) states |= Focusable;
        if (item.id != 0 && item.id == g.NavId) states |= Focused;
        node.states = states;
        const int parent = panel_index(item.window);
        node.parent = parent;
        const int index = static_cast<int>(tree.nodes.size());
        tree.nodes.push_back(std::move(node));
        tree.nodes[static_cast<std::size_t>(parent)].children.push_back(index);
    }
    return tree;
}

}  // namespace orvel::access
