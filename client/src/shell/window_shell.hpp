#pragma once

namespace orvel {

// Opens the main window, runs the frame loop until it closes, and returns the exit status
// (non-zero when the window or its OpenGL context cannot be created).
int run_window();

// Process-wide allocator setting the window needs (called first thing by run_window).
void keep_large_blocks_returnable();

}  // namespace orvel
