// The main window's way of asking for attention when an order's outcome arrives out of sight.
#pragma once
#include "widgets/ui_context.hpp"

struct GLFWwindow;

namespace orvel {

class GlfwAttention final : public WindowAttention {
public:
    explicit GlfwAttention(GLFWwindow* window) : window_(window) {}
    bool focused() const override;
    // Windows: the taskbar button flashes until the window comes to the front. Elsewhere: the
    // window manager's urgency hint, which it clears when the window is activated.
    void request() override;

private:
    GLFWwindow* window_;
};

}  // namespace orvel
