// The frame loop, background tasks, top bar and server settings, driven through the real App.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "widgets/controls.hpp"

#include "app/requests.hpp"
#include "config.hpp"
#include "files/local_files.hpp"
#include "headless_ui.hpp"
#include "temp_dir.hpp"
#include "test_shop.hpp"

namespace orvel {
namespace {

using testing::HeadlessUi;
using testing::TempDir;
using testing::TestShop;
using namespace std::chrono_literals;

// The extra pair of braces around the product and around the plan makes nlohmann::json read each
// as an array holding one object; without it "products" and "plans" would be plain objects. One
// product is enough for the tests to tell a loaded catalogue (size 1) from one that never came.
nlohmann::json one_product() {
    return {{"products", {{{"app", "notes"}, {"name", "云笔记"}, {"plans", {{{"id", "m"}, {"price", 19.9}}}}}}}};
}

// Tests keep the window in a local variable, so it is destroyed before the shop it talks to and
// the directory its files live in.
struct ShellTest : ::testing::Test {
    TempDir dir;
    TestShop shop;

    // The address is written to the settings file before the App is built on the same directory,
    // so the App starts with that server instead of being switched to it. Whatever else the App
    // should find at its start, such as an account file, has to be in the directory before this
    // call.
    std::unique_ptr<HeadlessUi> start(const std::string& server) {
        save_server(dir / std::string(SETTINGS_FILE_NAME), server);
        return std::make_unique<HeadlessUi>(dir.path());
    }
};

TEST_F(ShellTest, FirstFrameLoadsCatalogueInTheBackground) {
    shop.set_catalog(one_product());
    // Closed before the App exists: with an open gate the catalogue could arrive before the checks
    // of the loading state run.
    shop.close_gate();
    auto h = start(shop.url());
    h->frames(2);
    // The wall says it is loading; nothing else waits for it.
    EXPECT_TRUE(h->app().catalogue.loading());
    EXPECT_FALSE(h->app().foreground.busy);
    EXPECT_FALSE(h->shows("处理中…"));
    EXPECT_TRUE(h->shows("正在加载产品…"));
    shop.open_gate();
    ASSERT_TRUE(h->settle());
    ASSERT_EQ(h->app().catalogue.products.size(), 1u);
    EXPECT_FALSE(h->shows("处理中…"));
    // Exactly one request each, although several frames were drawn while the load was under way: a
    // frame that finds a load running must not start another.
    EXPECT_EQ(shop.count("/api/catalog"), 1u);
    EXPECT_EQ(shop.count("/api/site"), 1u);
}

TEST_F(ShellTest, UnreachableServiceShowsErrorAndThatItTriesAgain) {
    // Nothing normally listens on port 1 of the loopback address, so the connection is refused at
    // once and the test needs no timeout to reach the error.
    auto h = start("http://127.0.0.1:1");
    ASSERT_TRUE(h->settle());
    ASSERT_TRUE(h->app().foreground.status_line);
    EXPECT_TRUE(h->app().foreground.status_line->is_error);
    EXPECT_EQ(h->app().foreground.status_line->text, std::string(CONNECT_ERROR));
    EXPECT_TRUE(h->shows(std::string(CONNECT_ERROR)));
    h->frames(5);
    EXPECT_FALSE(h->app().foreground.busy);
    EXPECT_FALSE(h->shows("正在加载产品…"));
    EXPECT_TRUE(h->shows("产品目录暂时无法加载,稍后会自动重试"));
    EXPECT_TRUE(h->shows("重试"));
}

TEST_F(ShellTest, SavingAnAddressTrimsStoresAndReloads) {
    shop.set_catalog(one_product());
    auto h = start("http://127.0.0.1:1");
    ASSERT_TRUE(h->settle());
    ASSERT_TRUE(h->click("⚙"));
    ASSERT_TRUE(h->shows("服务器设置"));
    const std::string typed = "  " + shop.url() + "/ ";
    ASSERT_TRUE(h->type_into("##server", typed));
    shop.close_gate();
    ASSERT_TRUE(h->click("保存并重连"));
    const std::string expected = shop.url() + "/";
    EXPECT_EQ(h->app().connection.server, expected);
    // The field keeps the text as typed, blanks included; the trimmed form goes to the connection
    // and the file.
    EXPECT_EQ(h->app().forms.server_input, typed);
    // Compares the file byte for byte, so a change of indentation or a newline at the end of what
    // save_server writes fails here too.
    EXPECT_EQ(TempDir::read(dir / std::string(SETTINGS_FILE_NAME)), "{\n  \"server\": \"" + expected + "\"\n}");
    EXPECT_TRUE(h->shows_text_containing("当前:" + expected));
    // The reload started on the frame after the save, in the background: the confirmation stays.
    EXPECT_TRUE(h->app().catalogue.loading());
    EXPECT_FALSE(h->app().foreground.busy);
    ASSERT_TRUE(h->app().foreground.status_line);
    EXPECT_EQ(h->app().foreground.status_line->text, "服务器已设为 " + expected);
    shop.open_gate();
    ASSERT_TRUE(h->settle());
    EXPECT_EQ(h->app().catalogue.products.size(), 1u);
    EXPECT_TRUE(h->app().nav.show_server);  // the window stays open
}

TEST_F(ShellTest, SavingAnEmptyAddressFallsBackToTheDefault) {
    auto h = start(shop.url());
    ASSERT_TRUE(h->settle());
    h->app().nav.show_server = true;
    h->frames(2);
    // Three blanks trim to nothing, which takes the same path as an empty field: the default
    // address is used and stored.
    ASSERT_TRUE(h->type_into("##server", "   "));
    shop.close_gate();  // keep the reload from reaching the network
    ASSERT_TRUE(h->click("保存并重连"));
    EXPECT_EQ(h->app().connection.server, std::string(DEFAULT_SERVER));
    EXPECT_EQ(load_server(dir / std::string(SETTINGS_FILE_NAME)), std::string(DEFAULT_SERVER));
}

TEST_F(ShellTest, TopBarOpensAndClosesWindowsWhileBusy) {
    auto h = start(shop.url());
    ASSERT_TRUE(h->settle());
    // A sign-in held in flight keeps the window busy.
    ASSERT_TRUE(h->click("登录 / 注册"));
    ASSERT_TRUE(h->type_into("##邮箱", "a@example.com"));
    ASSERT_TRUE(h->type_into("##密码", "secret-1"));
    shop.close_gate();
    // Enter in the password field submits the form. The gate was closed just before, so the answer
    // cannot come and busy stays set through all the clicks below.
    h->press(ImGuiKey_Enter);
    ASSERT_TRUE(h->app().foreground.busy);
    ASSERT_TRUE(h->click("关闭"));
    EXPECT_FALSE(h->app().nav.show_account);
    ASSERT_TRUE(h->click("登录 / 注册"));
    EXPECT_TRUE(h->app().nav.show_account);
    ASSERT_TRUE(h->click("⚙"));
    EXPECT_TRUE(h->app().nav.show_server);
    shop.open_gate();
}

TEST_F(ShellTest, EnterSavesTheAddressAndEscapeClosesEitherDialog) {
    shop.set_catalog(one_product());
    auto h = start("http://127.0.0.1:1");
    ASSERT_TRUE(h->settle());
    ASSERT_TRUE(h->click("⚙"));
    ASSERT_TRUE(h->type_into("##server", shop.url()));
    h->press(ImGuiKey_Enter);
    EXPECT_EQ(h->app().connection.server, shop.url());
    EXPECT_EQ(load_server(dir / std::string(SETTINGS_FILE_NAME)), shop.url());
    ASSERT_TRUE(h->settle());
    EXPECT_EQ(h->app().catalogue.products.size(), 1u);

    struct Case {
        const char* opener;
        const char* field;  // focused before Escape, or none
        // A pointer to member lets one loop check the flag of either window.
        bool Navigation::*shown;
    };
    // Each dialog is tried with and without a focused field because ImGui's own text input handles
    // Escape by leaving the field; a single press must close the dialog in that case as well.
    for (const Case c : {Case{"⚙", nullptr, &Navigation::show_server}, Case{"⚙", "##server", &Navigation::show_server},
                         Case{"登录 / 注册", nullptr, &Navigation::show_account}, Case{"登录 / 注册", "##邮箱", &Navigation::show_account}}) {
        SCOPED_TRACE(std::string(c.opener) + (c.field ? c.field : ""));
        ASSERT_TRUE(h->click(c.opener));
        ASSERT_TRUE(h->app().nav.*c.shown);
        if (c.field) {
            ASSERT_TRUE(h->click(c.field));
        }
        h->press(ImGuiKey_Escape);
        h->frames(2);
        EXPECT_FALSE(h->app().nav.*c.shown);
    }
}

// The caret's painted box in the last frame, if it was painted.
std::optional<ImRect> painted_caret() {
    // The caret is recognised by this exact colour alone. The helper therefore depends on the
    // field painting it so and on nothing else in the frame using the colour, or the box would
    // grow around both.
    const ImU32 caret_colour = IM_COL32(0xC0, 0xDE, 0xFF, 0xFF);
    std::optional<ImRect> box;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer)
            if (v.col == caret_colour) {
                // The box starts at the first matching vertex: a default ImRect lies at the
                // origin, and adding points to that would stretch it to the window's corner.
                if (!box) box = ImRect(v.pos, v.pos);
                box->Add(v.pos);
            }
    return box;
}

TEST_F(ShellTest, CaretBlinksHalfASecondOnAndOffWithFramesOnlyAtItsEdges) {
    auto h = start(shop.url());
    ASSERT_TRUE(h->settle());
    ASSERT_TRUE(h->click("⚙"));
    ASSERT_TRUE(h->click("##server"));
    ASSERT_TRUE(painted_caret());
    EXPECT_NEAR(painted_caret()->GetWidth(), 2.0f, 0.01f);
    // The window loop sleeps until the caret's next edge; each such frame shows the other state.
    bool on = true;
    // Six edges are three full rounds of off and on.
    for (int edge = 0; edge < 6; ++edge) {
        SCOPED_TRACE(edge);
        const auto wait = ui::caret_blink_wait();
        ASSERT_TRUE(wait);
        // The first wait has only an upper bound, since the frames of the click may already have
        // used part of the half second.
        EXPECT_LE(*wait, 510ms);
        if (edge > 0) {
            EXPECT_GE(*wait, 490ms);  // a whole half second from one edge to the next
        }
        // Moves the clock by exactly the wait that was asked for, so a wait that ends too early
        // would show the caret unchanged.
        h->frame_after(*wait);
        on = !on;
        EXPECT_EQ(painted_caret().has_value(), on);
    }
    ASSERT_TRUE(h->click("关闭"));
    // With the field gone there is no caret to wake the window for.
    EXPECT_FALSE(ui::caret_blink_wait());
}

TEST_F(ShellTest, CaretStopsBlinkingVisibleAfterFiveSecondsUntilTheNextKey) {
    auto h = start(shop.url());
    ASSERT_TRUE(h->settle());
    ASSERT_TRUE(h->click("⚙"));
    ASSERT_TRUE(h->click("##server"));
    // Follow the loop's wake-ups: they end at the timeout, with the caret on.
    auto slept = Clock::duration::zero();
    int wakeups = 0;
    while (const auto wait = ui::caret_blink_wait()) {
        // Five seconds of half-second phases make about ten wake-ups. The limit of 20 ends the
        // test if the caret never comes to rest.
        ASSERT_LT(++wakeups, 20);
        slept += *wait;
        h->frame_after(*wait);
    }
    EXPECT_GE(slept, 4900ms);
    EXPECT_LE(slept, 5200ms);
    EXPECT_TRUE(painted_caret());
    // Much later, for any frame (a mouse move), it is still on and asks for nothing.
    h->frame_after(60s);
    EXPECT_TRUE(painted_caret());
    EXPECT_FALSE(ui::caret_blink_wait());

    // Keys start the blink again, also one that neither edits nor moves the caret.
    struct Case {
        const char* name;
        ImGuiKey key;
    };
    for (const Case c : {Case{"End (caret already there)", ImGuiKey_End}, Case{"Shift", ImGuiKey_LeftShift}}) {
        SCOPED_TRACE(c.name);
        h->press(c.key);
        const auto wait = ui::caret_blink_wait();
        ASSERT_TRUE(wait);
        // The first wait after a key may be longer than a normal phase: about 0.8 s is accepted,
        // against the half second between later edges.
        EXPECT_LE(*wait, 810ms);
        h->frame_after(60s);  // rests again
        EXPECT_FALSE(ui::caret_blink_wait());
    }
    // Typing too.
    ImGui::GetIO().AddInputCharactersUTF8("x");
    // The queued character reaches the field only when a frame processes the input.
    h->frame();
    EXPECT_TRUE(ui::caret_blink_wait());
    // The x lands at the end because the End key above left the caret there.
    EXPECT_EQ(h->app().forms.server_input, shop.url() + "x");
}

TEST_F(ShellTest, TopBarOutlineIsOneWholePixelRow) {
    auto h = start(shop.url());
    ASSERT_TRUE(h->settle());
    // The bar is an area of the main window (a child window named after both).
    const ImGuiWindow* bar = nullptr;
    // ImGui puts the parent's name before a child window's name and an id after it, so only the
    // beginning can be compared.
    for (const ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).starts_with("main/topbar")) bar = w;
    ASSERT_TRUE(bar);
    const ImU32 divider = IM_COL32(0x2E, 0x33, 0x3D, 0xFF);
    // If no vertex has the divider's colour these start values remain, and the height check below
    // fails instead of passing on nothing.
    float top = FLT_MAX, bottom = -FLT_MAX;
    for (const ImDrawVert& v : bar->DrawList->VtxBuffer)
        if (v.col == divider) {
            EXPECT_EQ(v.pos.y, std::floor(v.pos.y));
            top = std::min(top, v.pos.y);
            bottom = std::max(bottom, v.pos.y);
        }
    EXPECT_EQ(bottom - top, 1.0f);
    // The row is the last whole one inside the bar: for a bar ending at 56.4 the vertices must lie
    // at 55 and 56.
    EXPECT_EQ(bottom, std::floor(bar->Pos.y + bar->Size.y));
}

TEST_F(ShellTest, TopBarFollowsTheSignIn) {
    TempDir::write(dir / std::string(ACCOUNT_FILE_NAME), R"({"email":"a@example.com","token":"t","ts":1})");
    auto h = start(shop.url());
    h->frame();
    EXPECT_TRUE(h->shows("账号"));
    EXPECT_TRUE(h->shows("a@example.com"));
    EXPECT_FALSE(h->shows("登录 / 注册"));
    // The message is applied directly, with no server involved. Its handler drops the account and
    // tries once, without waiting, to delete the file, which succeeds here because no other
    // program holds it.
    apply_message(h->app(), Msg{Msg::LoginExpired{}});
    h->frame();
    EXPECT_TRUE(h->shows("登录 / 注册"));
    EXPECT_FALSE(std::filesystem::exists(dir / std::string(ACCOUNT_FILE_NAME)));
}

// The right-hand group ends at the bar's 18-point margin, its parts in order with the gaps they
// were measured with, each centred on the row, signed in or out, at 100 % and 200 %.
TEST_F(ShellTest, TopBarRightGroupEndsAtTheMargin) {
    for (const bool signed_in : {false, true}) {
        for (const float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(std::string(signed_in ? "signed in" : "signed out") + " at " + std::to_string(scale));
            if (signed_in) TempDir::write(dir / std::string(ACCOUNT_FILE_NAME), R"({"email":"a@example.com","token":"t","ts":1})");
            save_server(dir / std::string(SETTINGS_FILE_NAME), shop.url());
            // The window grows with the scale, so it is 960 points wide both times and the layout
            // should differ only in pixels.
            HeadlessUi h(dir.path(), ImVec2(960 * scale, 880 * scale), scale);
            h.frames(3);
            const auto gear = h.find("⚙");
            ASSERT_TRUE(gear);
            // The gear must end at 942 pixels at 100 % and at 1884 at 200 %.
            EXPECT_NEAR(gear->rect.Max.x, 960.0f * scale - 18.0f * scale, 1.0f);
            std::vector<std::string> parts = {"登录 / 注册", "⚙"};
            if (signed_in) parts = {"a@example.com", "账号", "⚙"};
            for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
                const auto left = h.find(parts[i]);
                const auto right = h.find(parts[i + 1]);
                ASSERT_TRUE(left && right) << parts[i];
                EXPECT_GT(right->rect.Min.x, left->rect.Max.x + 7.0f * scale) << parts[i];
                EXPECT_NEAR(left->rect.GetCenter().y, gear->rect.GetCenter().y, 1.0f) << parts[i];
            }
            // Removed so that each round decides for itself whether it starts signed in.
            std::filesystem::remove(dir / std::string(ACCOUNT_FILE_NAME));
        }
    }
}

TEST_F(ShellTest, TaskThatDiesWithoutAnswerFreesTheSlot) {
    shop.set_catalog(one_product());
    auto h = start(shop.url());
    ASSERT_TRUE(h->settle());
    // The return type has to be spelled out: a lambda that only throws would otherwise be deduced
    // to return void.
    start_request(h->app().foreground, h->ui(), []() -> Msg { throw std::runtime_error("boom"); });
    ASSERT_TRUE(h->settle());
    ASSERT_TRUE(h->app().foreground.status_line);
    EXPECT_TRUE(h->app().foreground.status_line->is_error);
    EXPECT_EQ(h->app().foreground.status_line->text, TASK_ENDED_TEXT);
}

TEST_F(ShellTest, ReplacedForegroundRequestLosesItsResult) {
    auto h = start(shop.url());
    ASSERT_TRUE(h->settle());
    std::promise<void> release;
    // A shared future can be copied, so the task can hold its own copy by value.
    auto gate = release.get_future().share();
    start_request(h->app().foreground, h->ui(), [gate] {
        gate.wait();
        return Msg::info("old");
    });
    start_request(h->app().foreground, h->ui(), [] { return Msg::info("new"); });
    ASSERT_TRUE(h->settle());
    // Released only after the new answer has been shown. The old one can then only come last,
    // where it would overwrite "new" if anything still listened to it.
    release.set_value();
    h->frames(3);
    ASSERT_TRUE(h->app().foreground.status_line);
    EXPECT_EQ(h->app().foreground.status_line->text, "new");
}

// Every test here starts with an order placed and the gate open. The window is a member of the
// derived fixture, so it too is destroyed before the shop and the directory.
struct PollTest : ShellTest {
    std::unique_ptr<HeadlessUi> h;

    void SetUp() override {
        shop.set_catalog(one_product());
        h = start(shop.url());
        ASSERT_TRUE(h->settle());
        ASSERT_TRUE(h->place_order());
    }
};

TEST_F(PollTest, PollsOnlyAfterMoreThanThreeSeconds) {
    h->frame();
    // The limit is exclusive: at exactly 3000 ms no check starts, and one millisecond more starts
    // it on the next frame. The clock is moved by hand, so the test does not wait in real time.
    h->advance(3000ms);
    h->frames(3);
    EXPECT_FALSE(h->app().order.checking());
    EXPECT_EQ(shop.count("/api/order/ord-1"), 0u);
    h->advance(1ms);
    h->frame();
    EXPECT_TRUE(h->app().order.checking());
    ASSERT_TRUE(h->run_until([&] { return !h->app().order.checking(); }));
    EXPECT_EQ(shop.count("/api/order/ord-1"), 1u);
}

TEST_F(PollTest, AtMostOnePollInFlightAndNoneWhileBusy) {
    shop.close_gate();
    h->advance(3001ms);
    h->frame();
    ASSERT_TRUE(h->app().order.checking());
    // Waits until the check has reached the shop, so that the count of 1 below means no second one
    // was sent.
    ASSERT_TRUE(h->run_until([&] { return shop.count("/api/order/ord-1") == 1; }));
    // More than three intervals pass while the first check is unanswered; being overdue must not
    // start another.
    h->advance(10s);
    h->frames(3);
    EXPECT_EQ(shop.count("/api/order/ord-1"), 1u);
    shop.open_gate();
    ASSERT_TRUE(h->run_until([&] { return !h->app().order.checking(); }));

    // With the gate closed, a check started by mistake would stay in flight and show up in
    // checking() below.
    shop.close_gate();
    start_request(h->app().foreground, h->ui(), [] { return Msg::info("working"); });
    h->app().foreground.pending.reset();  // keep the foreground slot busy without an answer
    h->app().foreground.busy = true;
    h->advance(10s);
    h->frames(3);
    EXPECT_FALSE(h->app().order.checking());
    shop.open_gate();
}

TEST_F(PollTest, StatusOfAnAbandonedOrderNeverReachesTheNextOne) {
    shop.close_gate();
    shop.set_order_status("paid");
    h->advance(3001ms);
    h->frame();
    ASSERT_TRUE(h->app().order.checking());
    h->app().order.dismiss(h->app().foreground.status_line);  // "取消订单"
    // The next order comes from a service that answers at once, while the held check still waits.
    TestShop other;
    other.set_order_reply({{"order", {{"planName", "next"}}}});
    // Changes only where later requests go; the check already held at the first shop will still
    // answer from there.
    h->app().connection.server = other.url();
    ASSERT_TRUE(h->place_order());
    shop.open_gate();
    // Let the abandoned check's "paid" come back and be handled, whatever it reaches.
    h->run_until([] { return false; }, 500ms);
    ASSERT_TRUE(h->app().order.order());
    EXPECT_EQ(h->app().order.order()->plan_name, "next");
    // If the late "paid" were matched to whichever order is current, it would show here in place
    // of "pending".
    EXPECT_EQ(h->app().order.order()->status, "pending");
}

}  // namespace
}  // namespace orvel
