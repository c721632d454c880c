#include "shell/screen_reader.hpp"

#include <GLFW/glfw3.h>
#ifdef _WIN32
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#else
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

#include "access/access.hpp"
#ifdef _WIN32
#include "access/uia/uia_provider.hpp"
#else
#include "access/atk/atk_module.hpp"
#include "access/atk/reader_watch.hpp"
#include "files/local_files.hpp"
#endif

namespace orvel {

namespace {

ImVec2 window_origin(GLFWwindow* window) {
    int x = 0, y = 0;
    glfwGetWindowPos(window, &x, &y);
    return ImVec2(static_cast<float>(x), static_cast<float>(y));
}

#ifdef _WIN32

class Support final : public ScreenReaderSupport {
public:
    Support(UiContext& ui, GLFWwindow* window)
        : access_(ui, [window] { return window_origin(window); }), uia_(access_.hub(), glfwGetWin32Window(window)) {}

private:
    access::Access access_;
    access::UiaProvider uia_;
};

#else

// The bridge from the module beside the executable, or null (told on stderr) when it cannot be
// loaded. The module stays loaded for the rest of the run: GLib registers types and threads that
// cannot be taken back.
std::unique_ptr<access::Bridge> load_bridge(const std::shared_ptr<access::Hub>& hub) {
    const std::string path = (base_dir() / access::BRIDGE_MODULE).string();
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "orvel-client: no screen reader support: %s\n", ::dlerror());
        return nullptr;
    }
    const auto start = reinterpret_cast<access::StartBridge>(::dlsym(module, access::START_BRIDGE));
    if (!start) {
        std::fprintf(stderr, "orvel-client: no screen reader support in %s\n", path.c_str());
        return nullptr;
    }
    return std::unique_ptr<access::Bridge>(start(&hub));
}

class Support final : public ScreenReaderSupport {
public:
    Support(UiContext& ui, GLFWwindow* window) : access_(ui, [window] { return window_origin(window); }) {
        // NO_AT_BRIDGE=1 turns the bridge off, as it does for GTK programs. An accessibility bus
        // named outright is there to be used; otherwise the bridge waits for a reader.
        const char* off = std::getenv("NO_AT_BRIDGE");
        if (off && std::strcmp(off, "1") == 0) return;
        const char* bus = std::getenv("AT_SPI_BUS_ADDRESS");
        if (bus && *bus) {
            bridge_ = load_bridge(access_.hub());
            return;
        }
        watch_ = std::make_unique<access::ReaderWatch>([this] { bridge_ = load_bridge(access_.hub()); });
    }
private:
    access::Access access_;
    std::unique_ptr<access::Bridge> bridge_;  // set on the watch's thread, then read only after it ended
    std::unique_ptr<access::ReaderWatch> watch_;  // last, so it ends first: it may be loading the bridge
};

#endif

}  // namespace

std::unique_ptr<ScreenReaderSupport> start_screen_reader_support(UiContext& ui, GLFWwindow* window) {
    return std::make_unique<Support>(ui, window);
}

}  // namespace orvel
