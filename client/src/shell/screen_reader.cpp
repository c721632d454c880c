/*
 * Ties the UI context to the platform's accessibility bridge through a shared hub; the returned
 * object has no calls of its own, so holding it is what keeps both alive.
 */
#include "shell/screen_reader.hpp"

#include <GLFW/glfw3.h>
#ifdef _WIN32
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#endif

#include "access/access.hpp"
#ifdef _WIN32
#include "access/uia/uia_provider.hpp"
#else
#include "access/atk/atk_bridge.hpp"
#endif

namespace orvel {

namespace {

class Support final : public ScreenReaderSupport {
public:
    Support(UiContext& ui, GLFWwindow* window)
        : access_(ui, [window] {
              // Read at each call, so a moved window reports its current place.
              int x = 0, y = 0;
              glfwGetWindowPos(window, &x, &y);
              return ImVec2(static_cast<float>(x), static_cast<float>(y));
          })
#ifdef _WIN32
          , uia_(access_.hub(), glfwGetWin32Window(window))
#else
          , atk_(access_.hub())
#endif
    {
    }

private:
    // Declared before the bridge, so its hub exists when the bridge is built and outlasts it on
    // destruction.
    access::Access access_;
#ifdef _WIN32
    access::UiaProvider uia_;
#else
    access::AtkBridge atk_;
#endif
};

}  // namespace

std::unique_ptr<ScreenReaderSupport> start_screen_reader_support(UiContext& ui, GLFWwindow* window) {
    return std::make_unique<Support>(ui, window);
}

}  // namespace orvel
