// The window thread's side of accessibility: records each frame the application draws as a tree, publishes it
// to the hub, says what changed, and carries out the actions the bridges asked for.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/hub.hpp"
#include "access/recorder.hpp"
#include "widgets/ui_context.hpp"

namespace orvel::access {

class Access final : public FrameWatcher {
public:
    // Watches the frames of `ui` on the current ImGui context. `window_origin` tells where the
    // window's client area is on screen (none: at 0, 0); it is asked on the window thread.
    explicit Access(UiContext& ui, std::function<ImVec2()> window_origin = {});
    ~Access() override;
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    const std::shared_ptr<Hub>& hub() const { return hub_; }

    void frame_begun(UiContext& ui) override;
    void frame_drawn(UiContext& ui) override;

private:
    // What the frame's items gave as news (the status line, the order's progress), each told once
    // when it shows or changes.
    void tell_news(UiContext& ui);

    UiContext& ui_;
    std::function<ImVec2()> origin_;
    Recorder recorder_;
    std::shared_ptr<Hub> hub_;
    std::uint32_t focused_ = 0;
    std::vector<std::string> news_;  // the news of the last frame
    std::string held_;          // news waiting for a focus move on its way (see tell_news)
    int held_frames_ = 0;
};

}  // namespace orvel::access
