// The window's controls for screen readers: the tree recorded each frame and the platform's
// accessibility bridge that serves it (AT-SPI on Linux, UI Automation on Windows).
#pragma once
#include <memory>

struct GLFWwindow;

namespace orvel {

class UiContext;

// Held for as long as the window's frames are drawn; created after App and ImGui, destroyed
// before them.
class ScreenReaderSupport {
public:
    virtual ~ScreenReaderSupport() = default;
};

std::unique_ptr<ScreenReaderSupport> start_screen_reader_support(UiContext& ui, GLFWwindow* window);

}  // namespace orvel
