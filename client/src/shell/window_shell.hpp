#pragma once
#include <filesystem>
#include <functional>

namespace orvel {

struct App;
class ShowRequests;
class UiContext;

// What a caller other than main adds to the window's frame loop (benchmarks measure from inside it).
struct FrameHooks {
    std::function<void()> before_frame;
    // After each frame is shown; false ends the loop as closing the window does.
    std::function<bool(App&, UiContext&)> after_frame;
};

// Opens the main window, runs the frame loop until it closes, and ends the process. When no window
// with any OpenGL context can be made the user is told (a message box on Windows, standard error
// elsewhere) and the status is non-zero. The local files are kept in
// files_dir (empty: beside the executable). Each ask in `show_requests` (a later start of the same
// installation) brings the window to the front.
int run_window(const std::filesystem::path& files_dir = {}, const FrameHooks& hooks = {},
               ShowRequests* show_requests = nullptr);

}  // namespace orvel
