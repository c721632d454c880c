// Said once when the program cannot open its window at all. A windowed program has no console on
// Windows: without this it would simply vanish.
#pragma once
#include <string>

namespace orvel {

enum class NoWindowReason {
    NoDisplay,  // the window system itself did not start
    NoOpenGL,   // no OpenGL context of any version could be made
};

// A message box on Windows, a line on standard error elsewhere. `detail` is the window system's
// own (English) reason, kept for whoever helps the user.
void tell_no_window(NoWindowReason reason, const std::string& detail);

}  // namespace orvel
