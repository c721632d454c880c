// scratch
#include <gtest/gtest.h>
#include "store_fixture.hpp"
namespace orvel {
namespace {
using testing::StoreTest;
// Adds no state, so the shared fixture does all the setup.
struct KeyboardTest : StoreTest {};
TEST_F(KeyboardTest, Scratch) {
    // Two products, the first with two plans and the second with none, plus one site contact.
    auto h = open({{{"app", "notes"}, {"name", "云笔记"}, {"plans", {{{"id", "m"}, {"name", "月付"}, {"price", 19.9}}, {{"id", "y"}, {"name", "年付"}, {"price", 199}}}}},
                   {{"app", "draw"}, {"name", "画板"}}},
                  {.site = {{"brand", "B"}, {"contacts", {{{"label", "微信"}, {"value", "abc"}}}}}});
    // Each step prints where focus landed, so the Tab order is read from the output; no
    // expectation is checked.
    for (int i = 0; i < 8; ++i) {
        h->press(ImGuiKey_Tab);
        printf("tab %d: [%s] visible=%d\n", i, h->focused_name().c_str(), h->focus_visible());
    }
    // The modifier is OR-ed into the key, so both arrive in one press.
    h->press(ImGuiMod_Shift | ImGuiKey_Tab);
    printf("shift-tab: [%s]\n", h->focused_name().c_str());
    h->press(ImGuiKey_Escape);
    printf("esc: [%s] vis=%d\n", h->focused_name().c_str(), h->focus_visible());
    h->press(ImGuiKey_Tab);
    printf("tab: [%s]\n", h->focused_name().c_str());
    // With the Tab above, this makes three since Escape before Enter acts on the focused item.
    h->press(ImGuiKey_Tab);
    h->press(ImGuiKey_Tab);
    printf("tab: [%s]\n", h->focused_name().c_str());
    h->press(ImGuiKey_Enter);
    // An empty selection prints as "-".
    printf("enter: selected=%s focus=[%s]\n", h->app().nav.selected.value_or("-").c_str(), h->focused_name().c_str());
    for (int i = 0; i < 6; ++i) {
        h->press(ImGuiKey_Tab);
        printf("tab %d: [%s] visible=%d\n", i, h->focused_name().c_str(), h->focus_visible());
    }
    // Selection is printed again to show whether Escape left the product.
    h->press(ImGuiKey_Escape);
    printf("esc: selected=%s focus=[%s] vis=%d\n", h->app().nav.selected.value_or("-").c_str(), h->focused_name().c_str(), h->focus_visible());
    h->press(ImGuiKey_DownArrow);
    printf("down: [%s]\n", h->focused_name().c_str());
    h->press(ImGuiKey_UpArrow);
    printf("up: [%s]\n", h->focused_name().c_str());
    // The second Up goes one press beyond undoing the Down.
    h->press(ImGuiKey_UpArrow);
    printf("up: [%s]\n", h->focused_name().c_str());
}
}  // namespace
}  // namespace orvel
