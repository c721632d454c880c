// The frame's windows: the main window (the top bar over the central area, which holds the notice
// of a resumed order, the status line and the wall or a product's page) and the dialogs in front
// of it. The frame loop's one drawing step.
#pragma once
#include "app/layer.hpp"

#include <optional>

#include "app/app.hpp"
#include "app/image_source.hpp"
#include "app/intents.hpp"

namespace orvel {

// What the frame shows, read-only.
struct FrameView {
    const Resources& res;
    const Connection& connection;
    const Navigation& nav;
    const Foreground& foreground;
    const Catalogue& catalogue;
    const OrderSession& order;
    const OrderHistory& history;
};

// Draws every window of the frame. What it changes in place: the form texts as they are typed,
// and the picture of the missing-font warning, made the first time it shows. Closing a dialog is
// an intent like any other.
void draw_windows(const FrameView& view, Forms& forms, std::optional<Texture>& no_cjk_warning, UiContext& ui,
                  ImageSource& images, Intents& intents);

}  // namespace orvel
