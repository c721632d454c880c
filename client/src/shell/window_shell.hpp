#pragma once

namespace orvel {

// Opens the main window, runs the frame loop until it closes, and returns the exit status
// (non-zero when the window or its OpenGL context cannot be created).
int run_window();

}  // namespace orvel
