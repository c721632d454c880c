// Records, through ImGui's item hooks, what each frame drew: every control and text with its label,
// name, role, state and place, and turns them into the tree of that frame. Window thread only.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/tree.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "item_hooks.hpp"

namespace orvel::access {

// What the tree says of the window itself, beyond what its items say.
struct WindowFacts {
    ImVec2 origin;                // the window's client area on screen
    std::string name;             // the window's title
};

class Recorder final : public ItemObserver {
public:
    // Observes the current ImGui context; an observer already there (the UI tests') still hears
    // every item, through this one.
    Recorder();
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Before the frame draws anything.
    void begin_frame();
    // After every window has drawn: the frame's tree.
    Tree build(const WindowFacts& facts) const;
    // Moves the keyboard focus to the control `key` when it is drawn in this frame.
    void focus_when_drawn(std::uint32_t key) { pending_focus_ = key; }
    // What this frame's items told a reader (ItemTraits::news), in drawing order, each text once.
    const std::vector<std::string>& news() const { return news_; }

    void item_add(ImGuiID id, const ImRect& bb, const ImGuiLastItemData* data) override;
    void item_info(ImGuiID id, const char* label, ImGuiItemStatusFlags flags) override;
    void item_name(ImGuiID id, std::string_view name) override;
    void item_traits(ImGuiID id, const ItemTraits& traits) override;

private:
    struct Item {
        ImGuiID id = 0;
        ImGuiWindow* window = nullptr;
        ImRect rect;
        std::string label;
        std::string name;
        std::optional<ItemRole> role;
        bool selected = false;
        std::string value;
        bool input = false;
        bool disabled = false;
        bool navigable = false;
        bool showing = false;
    };
    Item* find(ImGuiID id);
    Item& add_here(ImGuiID id, const ImRect& rect);

    ItemObserver* next_ = nullptr;
    std::vector<Item> items_;
    std::vector<std::pair<ImGuiWindow*, std::string>> panel_names_;  // by the panel they name
    std::vector<std::string> news_;
    bool busy_ = false;
    std::uint32_t pending_focus_ = 0;
};

}  // namespace orvel::access
