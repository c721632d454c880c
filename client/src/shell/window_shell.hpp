#pragma once
#include <filesystem>
#include <functional>

namespace orvel {

struct App;
class UiContext;

// What a caller other than main adds to the window's frame loop (benchmarks measure from inside it).
struct FrameHooks {
    std::function<void()> before_frame;
    // After each frame is shown; false ends the loop as closing the window does.
    std::function<bool(App&, UiContext&)> after_frame;
};

// Opens the main window, runs the frame loop until it closes, and ends the process (a non-zero
// status when the window or its OpenGL context cannot be created). The local files are kept in
// files_dir (empty: beside the executable).
int run_window(const std::filesystem::path& files_dir = {}, const FrameHooks& hooks = {});

}  // namespace orvel
