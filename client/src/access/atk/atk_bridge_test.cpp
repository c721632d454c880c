// The Linux bridge's lifetime against GLib's default main context, which the process shares with
// anything else that iterates it: once the bridge is gone, nothing of it is left there to run.
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>

#include "access/atk/atk_bridge.hpp"

// libatk-bridge keeps two strings of every start that finds no accessibility bus, for good: this
// test starts twenty bridges without one, the program at most one per run. The leak's stack only
// names the library when unwound fully (GLib is built without frame pointers).
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:atk_bridge_adaptor_init\n";
}
extern "C" __attribute__((used)) const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace orvel::access {
namespace {

Tree window_with_button(const char* button) {
    Tree tree;
    Node window;
    window.key = 1;
    window.role = Role::Window;
    window.name = "Orvel账号";
    window.children = {1};
    tree.nodes.push_back(window);
    Node node;
    node.key = 2;
    node.role = Role::Button;
    node.name = button;
    node.parent = 0;
    tree.nodes.push_back(node);
    return tree;
}

// The window's last frame, and its news, come just before the window closes: the bridge that goes
// then takes the update queued for it along.
TEST(AtkBridge, LeavesNothingOnTheMainContextWhenItCloses) {
    // No accessibility bus: the bridge stays on its own, as on a machine without a reader.
    unsetenv("AT_SPI_BUS_ADDRESS");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto hub = std::make_shared<Hub>(nullptr);
        {
            AtkBridge bridge(hub);
            hub->publish(window_with_button("登 录"));
            hub->announce({Announcement::Kind::Polite, 0, "已登录"});
            hub->publish(window_with_button("账号"));
        }
        EXPECT_FALSE(g_main_context_pending(g_main_context_default()));
        // Whoever iterates the context next runs nothing of the bridge (ASan: no use after free).
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
}

}  // namespace
}  // namespace orvel::access
