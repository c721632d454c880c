/*
 * Drives the app in step with a test: input is queued on ImGui's IO, a frame consumes it, and
 * lookups then read what that frame drew. While a frame is open the observer callbacks fill
 * current_, which is copied to last_ at the end, so lookups see a whole frame. Two clocks run
 * apart: frame() gives ImGui 1/60 s by default but leaves now_ alone, which advance() and
 * frame_after() move. Waiting for background work uses the real steady clock and the waker, whose
 * counters have a mutex of their own.
 */
#include "headless_ui.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "widgets/theme.hpp"

namespace orvel::testing {

// The count changes under the mutex, so a waiter between its test of the count and its sleep
// cannot miss the notification.
void TestWaker::wake() {
    {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    cv_.notify_all();
}

// Wake-ups from before the call count too, and several are taken as one: with count_ 3 and seen_ 1
// it returns true at once and sets seen_ to 3. A timeout with nothing new returns false.
bool TestWaker::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const bool woke = cv_.wait_for(lock, timeout, [this] { return count_ != seen_; });
    seen_ = count_;
    return woke;
}

// The ImGui calls in the body need context_ to be current already. The clocks and the observer are
// in place before the app is created, so it starts under test time.
HeadlessUi::HeadlessUi(std::filesystem::path files_dir, ImVec2 display, float scale, int texture_limit)
    : waker_(std::make_shared<TestWaker>()), ui_(waker_), context_(display), now_(Clock::now()) {
    if (texture_limit > 0) atlas_room_.emplace(texture_limit);  // before the app adds its fonts, as the shell does
    ui_.set_clock_for_tests([this] { return now_; });
    // A fixed day, moving with the test clock: every run shows the same order times.
    ui_.set_wall_clock_for_tests([this, start = now_] {
        // Start value plus what now_ has moved since construction: after advance() by 90 s it
        // reads 1'800'000'090'000.
        return WALL_CLOCK_START_MS +
               static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start).count());
    });
    // ImGui takes plain function pointers, which cannot capture, so the object travels as user
    // data. Copies land in clipboard_ instead of the system's clipboard.
    ImGuiPlatformIO& pio = ImGui::GetPlatformIO();
    pio.Platform_ClipboardUserData = this;
    pio.Platform_SetClipboardTextFn = [](ImGuiContext* c, const char* text) {
        static_cast<HeadlessUi*>(ImGui::GetPlatformIO().Platform_ClipboardUserData)->clipboard_ = text;
        (void)c;
    };
    pio.Platform_GetClipboardTextFn = [](ImGuiContext*) {
        return static_cast<HeadlessUi*>(ImGui::GetPlatformIO().Platform_ClipboardUserData)->clipboard_.c_str();
    };
    set_item_observer(this);
    app_.emplace(App::create(ui_, std::move(files_dir)));
    install_theme(ImGui::GetStyle(), scale);
}

HeadlessUi::~HeadlessUi() {
    // Like a program that has ended: its orders file is whole before the next start reads it.
    if (app_) app_->history.wait_written();
    // The app and the atlas keeper go while the ImGui context still exists, and the observer is
    // cleared last, so that no hook calls into a destroyed object.
    app_.reset();
    atlas_room_.reset();
    set_item_observer(nullptr);
}

void HeadlessUi::frame_after(Clock::duration elapsed) {
    now_ += elapsed;
    // ImGui asserts that a frame's time step is above zero, so an elapsed time of 0 becomes 0.0001
    // s.
    delta_time_ = std::max(1e-4f, std::chrono::duration<float>(elapsed).count());
    frame();
    delta_time_ = 1.0f / 60.0f;
}

void HeadlessUi::frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = delta_time_;
    current_.clear();
    context_.frame([this] {
        app_->update(ui_);
        cursor_ = ImGui::GetMouseCursor();
    });
    if (atlas_room_) atlas_room_->after_frame(ui_);
    last_ = current_;
}

void HeadlessUi::frames(int n) {
    for (int i = 0; i < n; ++i) frame();
}

// Draws before the first test of `done`, so even a zero timeout gives one frame.
bool HeadlessUi::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    frame();
    while (!done()) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::milliseconds(0)) return false;
        // A wait lasts 50 ms at most, so a condition that changes without a wake-up is still
        // noticed; with 20 ms left it lasts no more than 20.
        waker_->wait(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(left), std::chrono::milliseconds(50)));
        frame();
    }
    frame();  // let layout that depends on the result settle
    return true;
}

// Waits for the catalogue as well as the foreground request. True means both have ended, not that
// they succeeded, which is why place_order() also looks for an order.
bool HeadlessUi::settle(std::chrono::milliseconds timeout) {
    return run_until([this] { return !app_->foreground.busy && !app_->catalogue.loading(); }, timeout);
}

bool HeadlessUi::place_order(const std::string& product_id, const std::string& plan_id) {
    App& app = *app_;
    app.order.start(app.foreground, ui_, app.connection.access(), product_id, plan_id);
    return settle() && app.order.order() != nullptr;
}

void HeadlessUi::advance(std::chrono::milliseconds by) { now_ += by; }

void HeadlessUi::item_add(ImGuiID id, const ImRect& bb, const ImGuiLastItemData* data) {
    UiItem item;
    item.id = id;
    // Without item data the box passed in is the fallback, and the item counts as enabled.
    item.rect = data ? data->Rect : bb;
    item.disabled = data && (data->ItemFlags & ImGuiItemFlags_Disabled);
    current_.push_back(std::move(item));
}

void HeadlessUi::item_info(ImGuiID id, const char* label, ImGuiItemStatusFlags) {
    ImGuiContext& g = context_.imgui();
    const std::string raw = label ? label : "";
    // ImGui hides what follows "##": "Buy##p" is shown as "Buy", and "##email" has no visible text
    // at all.
    const std::string shown(raw.c_str(), ImGui::FindRenderedTextEnd(raw.c_str()));
    // Attach the label to the item just added, or record a labelled text item of its own.
    if (id != 0) {
        // Searches from the newest record back. One that has its label already is left alone, so a
        // second label for the same ID gets a record of its own below.
        for (auto it = current_.rbegin(); it != current_.rend(); ++it) {
            if (it->id == id && it->raw_label.empty()) {
                it->label = shown;
                it->raw_label = raw;
                return;
            }
        }
    }
    UiItem item;
    item.id = id;
    item.label = shown;
    item.raw_label = raw;
    item.rect = g.LastItemData.Rect;
    item.disabled = (g.LastItemData.ItemFlags & ImGuiItemFlags_Disabled) != 0;
    current_.push_back(std::move(item));
}

void HeadlessUi::item_name(ImGuiID id, std::string_view name) {
    for (auto it = current_.rbegin(); it != current_.rend(); ++it) {
        if (it->id == id) {
            it->name = name;
            return;
        }
    }
}

// The last labelled record wins, but a name found on an earlier one is carried over: "##buy" named
// "Order" followed by "Buy" gives label "Buy", name "Order".
std::optional<UiItem> HeadlessUi::focused() const {
    const ImGuiID id = context_.imgui().NavId;
    if (id == 0) return std::nullopt;
    // A painted control is recorded twice: by ImGui with its ID label, then with the text it shows.
    std::optional<UiItem> found;
    for (const auto& item : last_) {
        if (item.id != id || item.raw_label.empty()) continue;
        const std::string name = found ? found->name : std::string();
        found = item;
        if (found->name.empty()) found->name = name;
    }
    return found;
}

std::string HeadlessUi::focused_name() const {
    const auto item = focused();
    if (!item) return {};
    if (!item->name.empty()) return item->name;
    return item->label.empty() ? item->raw_label : item->label;
}

bool HeadlessUi::focus_visible() const { return context_.imgui().NavCursorVisible; }

std::vector<UiItem> HeadlessUi::find_all(std::string_view label) const {
    std::vector<UiItem> out;
    for (const auto& item : last_)
        if (!item.raw_label.empty() && (item.label == label || item.raw_label == label)) out.push_back(item);
    return out;
}

// `index` counts matches in drawing order; a negative one or one past the end finds nothing.
std::optional<UiItem> HeadlessUi::find(std::string_view label, int index) const {
    auto all = find_all(label);
    if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return std::nullopt;
    return all[static_cast<std::size_t>(index)];
}

bool HeadlessUi::shows_text_containing(std::string_view part) const {
    for (const auto& item : last_)
        if (item.label.find(part) != std::string::npos) return true;
    return false;
}

void HeadlessUi::hover(ImVec2 pos) {
    ImGui::GetIO().AddMousePosEvent(pos.x, pos.y);
    frame();
}

// The pointer gets a frame of its own first, so what lies under it is hovered by the time the
// wheel turns.
void HeadlessUi::wheel(ImVec2 pos, float notches) {
    ImGui::GetIO().AddMousePosEvent(pos.x, pos.y);
    frame();
    ImGui::GetIO().AddMouseWheelEvent(0.0f, notches);
    frames(2);
}

// Press and release fall in separate frames because ImGui's buttons by default act on the release
// of a press they saw. True says only that the events were sent.
bool HeadlessUi::click_at(ImVec2 pos) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(pos.x, pos.y);
    frame();
    io.AddMouseButtonEvent(0, true);
    frame();
    io.AddMouseButtonEvent(0, false);
    // Windows and screens opened by the click lay themselves out, as the real loop's settle frames do.
    frames(3);
    return true;
}

bool HeadlessUi::click(std::string_view label, int index) {
    const auto item = find(label, index);
    if (!item) return false;
    return click_at(item->rect.GetCenter());
}

void HeadlessUi::press(ImGuiKeyChord chord) {
    ImGuiIO& io = ImGui::GetIO();
    // A chord packs the key and its modifier bits into one value; masking the modifiers off leaves
    // the key. Modifiers go down before it and up after it, so the key arrives with them held.
    const ImGuiKey key = static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_);
    const ImGuiKey mods[] = {ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt, ImGuiMod_Super};
    for (ImGuiKey mod : mods)
        if (chord & mod) io.AddKeyEvent(mod, true);
    io.AddKeyEvent(key, true);
    frame();
    io.AddKeyEvent(key, false);
    for (ImGuiKey mod : mods)
        if (chord & mod) io.AddKeyEvent(mod, false);
    frame();
    // Focus that a key moves, and windows it opens or closes, settle in the next frames.
    frames(2);
}

void HeadlessUi::type(std::string_view text) {
    // ImGui reads up to a terminating zero, which a string_view need not have, hence the copy.
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    frames(2);
}

bool HeadlessUi::type_into(std::string_view field, std::string_view text) {
    if (!click(field)) return false;
    ImGuiIO& io = ImGui::GetIO();
    // Ctrl+A selects the old content, so the typed text replaces it. Empty text would type nothing
    // and leave the selection standing, so Delete removes it instead.
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_A, true);
    frame();
    io.AddKeyEvent(ImGuiKey_A, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    frame();
    if (text.empty()) {
        press(ImGuiKey_Delete);
    } else {
        io.AddInputCharactersUTF8(std::string(text).c_str());
        frame();
    }
    return true;
}

}  // namespace orvel::testing
