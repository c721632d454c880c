#include "shell/screen_reader.hpp"

#include <GLFW/glfw3.h>

#include "access/access.hpp"
#ifndef _WIN32
#include "access/atk/atk_bridge.hpp"
#endif

namespace orvel {

namespace {

class Support final : public ScreenReaderSupport {
public:
    Support(UiContext& ui, GLFWwindow* window)
        : access_(ui, [window] {
              int x = 0, y = 0;
              glfwGetWindowPos(window, &x, &y);
              return ImVec2(static_cast<float>(x), static_cast<float>(y));
          })
#ifndef _WIN32
          , atk_(access_.hub())
#endif
    {
    }

private:
    access::Access access_;
#ifndef _WIN32
    access::AtkBridge atk_;
#endif
};

}  // namespace

std::unique_ptr<ScreenReaderSupport> start_screen_reader_support(UiContext& ui, GLFWwindow* window) {
    return std::make_unique<Support>(ui, window);
}

}  // namespace orvel
