// What the tree and the announcements take from what a frame's items say of themselves, drawn in a
// bare context: panels named by the screens, news told once when it shows or changes, the busy
// line. Nothing here knows the application.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "access/access.hpp"
#include "bare_context.hpp"
#include "widgets/controls.hpp"

namespace orvel {
namespace {

using access::Announcement;
using access::Role;

class NoWaker final : public Waker {
public:
    void wake() override {}
};

struct AnnotationsTest : ::testing::Test {
    UiContext ui{std::make_shared<NoWaker>()};
    testing::BareContext context{ImVec2(400, 300)};
    access::Access acc{ui};

    // One frame of a window holding two areas; `body` draws into the second.
    void frame(const std::function<void()>& body) {
        context.frame([&] {
            acc.frame_begun(ui);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
            ImGui::BeginChild("a", ImVec2(0, 100));
            ui::describe_item({.role = ItemRole::Panel, .value = "上区"});
            ImGui::Button("按钮");
            ImGui::EndChild();
            ImGui::BeginChild("b", ImVec2(0, 100));
            body();
            ImGui::EndChild();
            ImGui::End();
            acc.frame_drawn(ui);
        });
    }
    static void text(const char* s, const ItemTraits& traits) {
        ImGui::Dummy(ImVec2(50, 10));
        ui::note_item(0, s);
        ui::describe_item(traits);
    }
    std::vector<std::string> news() {
        std::vector<std::string> told;
        for (const Announcement& a : acc.hub()->take_announcements())
            if (a.kind == Announcement::Kind::Polite) told.push_back(a.text);
        return told;
    }
};

TEST_F(AnnotationsTest, PanelsTakeTheNameTheirScreenGivesThemAndAnUnnamedOneNone) {
    frame([] { ImGui::Button("下面"); });
    auto tree = acc.hub()->snapshot();
    const auto* top = tree->by_name("上区", Role::Panel);
    ASSERT_TRUE(top);
    const auto* button = tree->by_name("下面", Role::Button);
    ASSERT_TRUE(button);
    const auto& lower = tree->nodes[static_cast<std::size_t>(button->parent)];
    EXPECT_EQ(lower.role, Role::Panel);
    EXPECT_EQ(lower.name, "");

    // Renamed, it is another panel to a reader (another key), even in the same area.
    const auto unnamed_key = lower.key;
    frame([] {
        ui::describe_item({.role = ItemRole::Panel, .value = "下区"});
        ImGui::Button("下面");
    });
    tree = acc.hub()->snapshot();
    const auto* named = tree->by_name("下区", Role::Panel);
    ASSERT_TRUE(named);
    EXPECT_NE(named->key, unnamed_key);
    EXPECT_EQ(tree->nodes[static_cast<std::size_t>(tree->by_name("下面", Role::Button)->parent)].name, "下区");
}

TEST_F(AnnotationsTest, NewsIsToldOnceWhenItShowsOrChangesAndTheSameWordsOnlyOnce) {
    struct Step {
        std::vector<const char*> shown;  // news items of the frame, in drawing order
        std::vector<std::string> told;
    };
    const std::vector<Step> steps = {
        {{}, {}},
        {{"已保存"}, {"已保存"}},
        {{"已保存"}, {}},                              // still there: nothing new
        {{"已保存", "付款二维码"}, {"付款二维码"}},     // only what is new
        {{"付款已确认", "付款已确认"}, {"付款已确认"}},  // the status line and the panel saying the same
        {{"甲", "乙"}, {"甲 乙"}},                      // one announcement a frame
        {{}, {}},
        {{"甲"}, {"甲"}},                               // gone and back: news again
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        frame([&] {
            for (const char* s : steps[i].shown) text(s, {.role = ItemRole::Status, .news = s});
        });
        EXPECT_EQ(news(), steps[i].told);
    }
}

TEST_F(AnnotationsTest, WindowIsBusyWhileTheBusyLineShows) {
    frame([] { text("处理中…", {.role = ItemRole::Text, .busy = true}); });
    EXPECT_TRUE(acc.hub()->snapshot()->root().states & access::Busy);
    EXPECT_EQ(acc.hub()->snapshot()->by_name("处理中…")->role, Role::Text);
    frame([] {});
    EXPECT_FALSE(acc.hub()->snapshot()->root().states & access::Busy);
}

}  // namespace
}  // namespace orvel
