// Drives the real App frame by frame without a window or GL: fake texture uploads, injected input,
// and widgets found by the labels they were drawn with.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "bare_context.hpp"
#include "fonts/atlas_room.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "item_hooks.hpp"

namespace orvel::testing {

// Counts wake-ups so tests can wait for background tasks without polling blindly.
class TestWaker final : public Waker {
public:
    void wake() override;
    // Blocks until a wake-up newer than the last one seen, or the timeout.
    bool wait(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    unsigned long count_ = 0;
    unsigned long seen_ = 0;
};

struct UiItem {
    ImGuiID id = 0;
    std::string label;      // visible text ("##..." stripped)
    std::string raw_label;  // as given to ImGui
    std::string name;       // what the control does, where its text does not say it (ui::name_item)
    ImRect rect;
    bool disabled = false;
};

class HeadlessUi final : public ItemObserver {
public:
    // What the system clock says when a HeadlessUi starts (2027-01-15 08:00 UTC); it then moves
    // with advance().
    static constexpr std::uint64_t WALL_CLOCK_START_MS = 1'800'000'000'000ull;

    // Settings and account files live in `files_dir`. `display` is in pixels; `scale` is the
    // monitor's content scale the window shell would report. A `texture_limit` keeps the font atlas
    // within textures of that side, as the window shell does with the context's limit (0: no limit).
    explicit HeadlessUi(std::filesystem::path files_dir, ImVec2 display = ImVec2(960, 880), float scale = 1.0f,
                        int texture_limit = 0);
    ~HeadlessUi() override;
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    App& app() { return *app_; }
    UiContext& ui() { return ui_; }
    // The font atlas's keeper, when a texture limit was given.
    const AtlasRoom* atlas_room() const { return atlas_room_ ? &*atlas_room_ : nullptr; }

    void frame();
    void frames(int n);
    // One frame `elapsed` after the previous one, on both the test clock and ImGui's, as the window
    // loop draws it when it wakes at a requested deadline.
    void frame_after(Clock::duration elapsed);
    // Draws frames (waiting for wake-ups in between) until `done` holds or the timeout passes.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Until no foreground request is in flight.
    bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(15));

    // Orders a plan as a buy button does (whatever page is open) and waits for the service's answer.
    bool place_order(const std::string& product_id = "p", const std::string& plan_id = "m");

    // Test clock: starts at the real time and moves only by advance().
    void advance(std::chrono::milliseconds by);

    // Items drawn in the last frame.
    const std::vector<UiItem>& items() const { return last_; }
    std::vector<UiItem> find_all(std::string_view label) const;
    std::optional<UiItem> find(std::string_view label, int index = 0) const;
    bool shows(std::string_view label) const { return find(label).has_value(); }
    // Any drawn text containing `part`.
    bool shows_text_containing(std::string_view part) const;
    // The control that has the keyboard focus after the last frame, if it was drawn.
    std::optional<UiItem> focused() const;
    // Its name, else its visible text; empty when nothing drawn has the focus.
    std::string focused_name() const;
    // Whether the focus is shown (ImGui's navigation cursor: on after keys, off after a click).
    bool focus_visible() const;

    // Clicks the centre of an item (three frames: move, press, release). False when absent.
    bool click(std::string_view label, int index = 0);
    bool click_at(ImVec2 pos);
    void hover(ImVec2 pos);
    // Turns the mouse wheel over `pos` by `notches` at once (positive: up).
    void wheel(ImVec2 pos, float notches);
    // Focuses a text field by its label (the raw "##label" id also works), replaces its text.
    bool type_into(std::string_view field, std::string_view text);
    // A key with its modifiers (ImGuiMod_Shift | ImGuiKey_Tab), down and up, and the frames after
    // it that the window loop would draw.
    void press(ImGuiKeyChord chord);
    // Characters typed into whatever has the focus.
    void type(std::string_view text);

    const std::string& clipboard() const { return clipboard_; }
    ImGuiMouseCursor cursor() const { return cursor_; }

    // ItemObserver
    void item_add(ImGuiID id, const ImRect& bb, const ImGuiLastItemData* data) override;
    void item_info(ImGuiID id, const char* label, ImGuiItemStatusFlags flags) override;
    void item_name(ImGuiID id, std::string_view name) override;

private:

    std::shared_ptr<TestWaker> waker_;
    UiContext ui_;
    BareContext context_;
    std::optional<AtlasRoom> atlas_room_;
    std::optional<App> app_;
    Clock::time_point now_;
    std::vector<UiItem> current_;
    std::vector<UiItem> last_;
    std::string clipboard_;
    ImGuiMouseCursor cursor_ = ImGuiMouseCursor_Arrow;
    float delta_time_ = 1.0f / 60.0f;
};

}  // namespace orvel::testing
