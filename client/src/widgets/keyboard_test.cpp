// The whole client driven by the keyboard alone, against a loopback shop: what key sequences reach,
// the order Tab visits the controls of each screen in, and the focus ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cmath>
#include <sstream>
#include <variant>

#include "app/requests.hpp"
#include "net/tasks.hpp"
#include "store_fixture.hpp"

namespace orvel {
namespace {

using nlohmann::json;
using testing::HeadlessUi;
using testing::StoreTest;
using namespace std::chrono_literals;

constexpr const char* EMAIL = "buyer@example.com";
constexpr const char* PASSWORD = "secret-1";

json wall_products() {
    const json notes = {{"app", "notes"},
                        {"name", "云笔记"},
                        {"plans", json::array({{{"id", "m"}, {"name", "月付"}, {"price", 19.9}},
                                               {{"id", "y"}, {"name", "年付"}, {"price", 199}}})}};
    json suite = {{"app", "suite"}, {"name", "办公套件"}};
    suite["compare"]["tiers"] = json::array({{{"name", "专业版"}, {"price", "¥99"}, {"plan", "pro"}},
                                             {{"name", "基础版"}, {"price", "¥0"}, {"plan", ""}}});
    suite["compare"]["features"] = json::array({{{"name", "同步"}, {"values", {"✓", "—"}}}});
    return json::array({notes, suite});
}

json site() { return {{"brand", "Orvel"}, {"contacts", {{{"label", "微信"}, {"value", "orvel-shop"}}}}}; }

struct KeyboardTest : StoreTest {
    std::unique_ptr<HeadlessUi> start(bool signed_in) {
        shop.set_order_reply({{"order", {{"amount", 19.9}, {"planName", "月付"}}}, {"qr", {{"qr", ""}}}});
        auto h = open(wall_products(), {.site = site(), .signed_in = signed_in});
        // The account exists at the shop; signing in is the user's part.
        if (!registered) {
            EXPECT_TRUE(std::holds_alternative<Msg::Registered>(register_task(ApiClient(shop.url()), EMAIL, PASSWORD).kind));
            registered = true;
        }
        return h;
    }
    bool registered = false;
};

std::string without_blanks(std::string s) {
    std::erase(s, ' ');
    return s;
}

// Runs a script of space-separated steps:
//   Tab S-Tab Enter Space Esc Up Down Alt-Left C-a   keys (S- Shift, C- Ctrl)
//   "text"      characters typed
//   wait        until no request is in flight
//   paid        the shop confirms the payment and the next status check sees it
//   =name       the focused control is `name` (its name, else its visible text, blanks left out:
//               "登录 / 注册" is =登录/注册), and the focus is shown
//   =           nothing has the focus
// and stops at the first step that fails.
void run(HeadlessUi& h, testing::TestShop& shop, const std::string& script) {
    std::istringstream in(script);
    std::string step;
    const std::map<std::string, ImGuiKeyChord> keys = {
        {"Tab", ImGuiKey_Tab},       {"S-Tab", ImGuiMod_Shift | ImGuiKey_Tab}, {"Enter", ImGuiKey_Enter},
        {"Space", ImGuiKey_Space},   {"Esc", ImGuiKey_Escape},                 {"Up", ImGuiKey_UpArrow},
        {"Down", ImGuiKey_DownArrow}, {"Alt-Left", ImGuiMod_Alt | ImGuiKey_LeftArrow}, {"C-a", ImGuiMod_Ctrl | ImGuiKey_A},
    };
    while (in >> step) {
        SCOPED_TRACE("at step " + step);
        if (const auto key = keys.find(step); key != keys.end()) {
            h.press(key->second);
        } else if (step.front() == '"') {
            h.type(step.substr(1, step.size() - 2));
        } else if (step == "wait") {
            ASSERT_TRUE(h.settle());
        } else if (step == "paid") {
            shop.set_order_status("paid");
            h.advance(3001ms);
            ASSERT_TRUE(h.run_until([&] { return h.app().order.order() && h.app().order.order()->status == "paid"; }));
        } else if (step.front() == '=') {
            ASSERT_EQ(without_blanks(h.focused_name()), step.substr(1));
            if (step.size() > 1) {
                ASSERT_TRUE(h.focus_visible());
            }
        } else {
            FAIL() << "unknown step";
        }
    }
}

TEST_F(KeyboardTest, KeySequencesReachEveryAction) {
    struct Case {
        const char* name;
        bool signed_in;
        std::string script;
        std::function<void(KeyboardTest&, HeadlessUi&)> reached;
    };
    const std::string sign_in = std::string("Tab =登录/注册 Enter =登录 Tab =邮箱 \"") + EMAIL + "\" Tab =密码 \"" + PASSWORD +
                                "\" Enter wait =账号 ";
    const Case cases[] = {
        {"purchase", false,
         sign_in + "Tab =服务器设置 Tab =云笔记 Enter =云笔记产品页 S-Tab =服务器设置 Tab =购买月付 Enter wait =我已支付 "
                   "Enter wait =云笔记产品页 paid =完成 Enter =云笔记产品页",
         [](KeyboardTest& t, HeadlessUi& h) {
             EXPECT_FALSE(h.app().order.order());
             EXPECT_EQ(t.shop.count("/api/order"), 1u);
             EXPECT_EQ(t.shop.count("/api/order/paid"), 1u);
             EXPECT_EQ(h.app().nav.selected, std::optional<std::string>("notes"));
         }},
        {"sign in with Enter in the password field, then sign out with Space", false,
         sign_in + "Enter =原密码 Tab Tab Tab =退出登录 Space wait =登录/注册",
         [](KeyboardTest&, HeadlessUi& h) {
             EXPECT_FALSE(h.app().connection.account);
             EXPECT_FALSE(h.app().nav.show_account);
         }},
        {"password change", true, "Tab =账号 Enter =原密码 \"old-pw\" Tab =新密码 \"new-pw-1\" Tab =确认修改 Enter wait =确认修改",
         [](KeyboardTest& t, HeadlessUi& h) {
             EXPECT_EQ(h.app().foreground.status_line, (Status{false, "密码已修改"}));
             EXPECT_EQ(t.shop.count("/api/change-password"), 1u);
         }},
        {"server window: typed address saved with Enter, Escape gives the focus back", false,
         "Tab Tab =服务器设置 Enter =认证服务器地址 C-a \"http://127.0.0.1:1\" Enter Esc =服务器设置",
         [](KeyboardTest&, HeadlessUi& h) {
             EXPECT_EQ(h.app().connection.server, "http://127.0.0.1:1");
             EXPECT_FALSE(h.app().nav.show_server);
         }},
        {"server window: Escape in the address field being edited closes the window", false,
         "Tab Tab =服务器设置 Enter =认证服务器地址 \"x\" Esc =服务器设置",
         [](KeyboardTest&, HeadlessUi& h) {
             EXPECT_NE(h.app().connection.server, "x");
             EXPECT_FALSE(h.app().nav.show_server);
         }},
        {"back to the wall by Alt+Left and Escape, to the card that was opened; arrows between cards", true,
         "Tab Tab =服务器设置 Tab Tab =办公套件 Enter =办公套件产品页 Alt-Left =办公套件 Up =云笔记 Space =云笔记产品页 Esc =云笔记 "
         "Down =办公套件",
         [](KeyboardTest&, HeadlessUi& h) { EXPECT_FALSE(h.app().nav.selected); }},
        {"signed out, buying opens the account window and closing it returns to the buy button", false,
         "Tab Tab Tab =云笔记 Enter =云笔记产品页 Tab =购买月付 Enter =登录 Esc =购买月付",
         [](KeyboardTest&, HeadlessUi& h) {
             EXPECT_FALSE(h.app().nav.show_account);
             EXPECT_FALSE(h.app().order.order());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / std::string(ACCOUNT_FILE_NAME));
        auto h = start(c.signed_in);
        run(*h, shop, c.script);
        if (::testing::Test::HasFatalFailure()) return;
        c.reached(*this, *h);
    }
}

// The controls Tab visits, from `h`'s focus on, until it comes back round (at most 40 presses).
std::vector<std::string> tab_cycle(HeadlessUi& h, ImGuiKeyChord key) {
    std::vector<std::string> seen;
    for (int i = 0; i < 40; ++i) {
        h.press(key);
        std::string name = h.focused_name();
        if (!seen.empty() && name == seen.front()) break;
        seen.push_back(std::move(name));
    }
    return seen;
}

// `cycle` turned to start at `first` (unchanged when it has no such entry).
std::vector<std::string> from(std::vector<std::string> cycle, const std::string& first) {
    const auto it = std::find(cycle.begin(), cycle.end(), first);
    if (it != cycle.end()) std::rotate(cycle.begin(), it, cycle.end());
    return cycle;
}

TEST_F(KeyboardTest, TabVisitsEachScreenInReadingOrderAndShiftTabBackwards) {
    struct Case {
        const char* screen;
        bool signed_in;
        std::function<void(HeadlessUi&)> show;
        std::vector<std::string> order;
    };
    const auto page = [](const char* id) { return [id](HeadlessUi& h) { show_page(h, id); }; };
    const auto account = [](HeadlessUi& h) {
        h.app().nav.show_account = true;
        h.frames(2);
    };
    const Case cases[] = {
        {"wall", false, [](HeadlessUi&) {}, {"登录 / 注册", "服务器设置", "云笔记", "办公套件", "复制 微信"}},
        {"plans", true, page("notes"), {"← 产品墙", "账号", "服务器设置", "购买 月付", "购买 年付"}},
        // The free tier's button is disabled: no stop.
        {"comparison table", true, page("suite"), {"← 产品墙", "账号", "服务器设置", "购买 专业版"}},
        {"account window, signed out", false, account, {"关闭", "登录", "邮箱", "密码", "登 录"}},
        {"account window, registering", false,
         [&](HeadlessUi& h) {
             h.app().forms.register_mode = true;
             account(h);
         },
         {"关闭", "注册", "邮箱", "密码", "确认密码", "注 册"}},
        {"account window, signed in", true, account, {"关闭", "原密码", "新密码", "确认修改", "退出登录"}},
        {"server window", false,
         [](HeadlessUi& h) {
             h.app().nav.show_server = true;
             h.frames(2);
         },
         {"关闭", "认证服务器地址", "保存并重连"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        std::filesystem::remove(dir / std::string(ACCOUNT_FILE_NAME));
        auto h = start(c.signed_in);
        c.show(*h);
        EXPECT_EQ(from(tab_cycle(*h, ImGuiKey_Tab), c.order.front()), c.order);
        std::vector<std::string> backwards(c.order.rbegin(), c.order.rend());
        EXPECT_EQ(from(tab_cycle(*h, ImGuiMod_Shift | ImGuiKey_Tab), backwards.front()), backwards);
    }
}

TEST_F(KeyboardTest, FocusedControlScrollsIntoView) {
    json products = json::array();
    for (int i = 0; i < 8; ++i) products.push_back({{"app", "p" + std::to_string(i)}, {"name", "产品" + std::to_string(i)}});
    auto h = open(products, {.site = site()});
    const float bottom = ImGui::GetIO().DisplaySize.y;
    const auto focus_in_view = [&] {
        const auto item = h->focused();
        return item && item->rect.Min.y >= 0.0f && item->rect.Max.y <= bottom;
    };
    const auto tab_to = [&](const std::string& name) {
        for (int i = 0; i < 20 && h->focused_name() != name; ++i) h->press(ImGuiKey_Tab);
        return h->focused_name() == name;
    };
    ASSERT_GT(h->find("产品7")->rect.Min.y, bottom);
    // Down the wall to the footer, back up by Shift+Tab and an arrow, and round to the top again.
    for (const char* name : {"产品1", "产品4", "产品7", "复制 微信"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(tab_to(name));
        EXPECT_TRUE(focus_in_view());
    }
    h->press(ImGuiMod_Shift | ImGuiKey_Tab);
    h->press(ImGuiKey_UpArrow);
    ASSERT_EQ(h->focused_name(), "产品6");
    EXPECT_TRUE(focus_in_view());
    ASSERT_TRUE(tab_to("产品0"));
    EXPECT_TRUE(focus_in_view());
}

// The fully opaque accent vertices between 0.75 and 8 pixels outside the rounded shape [box,
// rounding] (the focus ring, if one is drawn): how far outside each lies, and how many lie beside
// each corner's arc (a square ring would have none there).
struct Ring {
    std::vector<float> distances;
    int corners[4] = {};
};

Ring ring_around(const ImRect& box, float rounding) {
    const ImU32 accent = IM_COL32(0x2E, 0xCE, 0x96, 0xFF);
    const ImRect core(box.Min + ImVec2(rounding, rounding), box.Max - ImVec2(rounding, rounding));
    Ring ring;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer) {
            if (v.col != accent) continue;
            const ImVec2 nearest(std::clamp(v.pos.x, core.Min.x, core.Max.x), std::clamp(v.pos.y, core.Min.y, core.Max.y));
            const float d = std::sqrt(ImLengthSqr(v.pos - nearest)) - rounding;
            if (d <= 0.75f || d > 8.0f) continue;
            ring.distances.push_back(d);
            const bool left = v.pos.x < core.Min.x, right = v.pos.x > core.Max.x;
            const bool top = v.pos.y < core.Min.y, bottom = v.pos.y > core.Max.y;
            if ((left || right) && (top || bottom)) ++ring.corners[(right ? 1 : 0) + (bottom ? 2 : 0)];
        }
    return ring;
}

TEST_F(KeyboardTest, FocusRingFollowsEachControlsShapeForKeysAndNeverForTheMouse) {
    struct Case {
        const char* control;
        bool account_window;
        const char* keys;
        const char* label;  // to find it by
        ImVec2 frame;       // the painted frame around the item, beyond its rectangle
        float rounding;
    };
    const Case cases[] = {
        {"card", false, "Tab Tab Tab =云笔记", "云笔记", {0, 0}, 18.0f},
        {"ghost button", false, "Tab Tab =服务器设置", "⚙", {0, 0}, 9.0f},
        {"tab pill", true, "Tab =登录", "登录", {0, 0}, 16.0f},
        {"text field", true, "Tab Tab =邮箱", "##邮箱", {10, 7}, 8.0f},
        {"pill button", true, "Tab Tab Tab Tab =登录", "登 录", {0, 0}, 21.0f},
        // Found by its text once the page is open, a margin round it like a frame's.
        {"page title", false, "Tab Tab Tab =云笔记 Enter =云笔记产品页", "云笔记", {10, 4}, 8.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        auto h = start(false);
        if (c.account_window) {
            h->app().nav.show_account = true;
            h->frames(2);
        }
        ASSERT_TRUE(h->find(c.label));
        const auto box = [&] {
            ImRect r = h->find(c.label)->rect;
            r.Expand(c.frame);
            return r;
        };
        // The mouse over it: no ring.
        h->hover(box().GetCenter());
        h->frames(2);
        EXPECT_TRUE(ring_around(box(), c.rounding).distances.empty());
        // Reached by keys: a ring all round, close outside the control's own outline (its line is
        // drawn as a textured strip, so its vertices lie a little off its middle) with corners round
        // like the control's: a square or a wrongly rounded one leaves the band at the corners.
        run(*h, shop, c.keys);
        const Ring ring = ring_around(box(), c.rounding);
        ASSERT_GE(ring.distances.size(), 16u);
        for (float d : ring.distances) EXPECT_LE(d, 5.5f);
        for (int corner : ring.corners) EXPECT_GE(corner, 2);
        // A click puts the focus in the field as well, and hides the ring until the next key.
        if (std::string_view(c.label).starts_with("##")) {
            ASSERT_TRUE(h->click(c.label));
            EXPECT_EQ(h->focused_name(), "邮箱");
            EXPECT_TRUE(ring_around(box(), c.rounding).distances.empty());
        }
    }
}

// A burst of keys that one slow frame takes at once (software OpenGL, a busy virtual machine): Tab,
// then letters typed straight after it, each with its key as the window system sends them.
void tab_then_type(bool shift, std::string_view text) {
    ImGuiIO& io = ImGui::GetIO();
    if (shift) io.AddKeyEvent(ImGuiMod_Shift, true);
    io.AddKeyEvent(ImGuiKey_Tab, true);
    io.AddKeyEvent(ImGuiKey_Tab, false);
    if (shift) io.AddKeyEvent(ImGuiMod_Shift, false);
    for (const char c : text) {
        const ImGuiKey key = c >= 'a' && c <= 'z' ? static_cast<ImGuiKey>(ImGuiKey_A + (c - 'a'))
                             : c == '-'           ? ImGuiKey_Minus
                                                  : ImGuiKey_Period;
        io.AddKeyEvent(key, true);
        io.AddInputCharacter(static_cast<unsigned>(c));
        io.AddKeyEvent(key, false);
    }
}

TEST_F(KeyboardTest, LettersTypedRightAfterTabAllReachTheFieldTabMovedTo) {
    auto h = start(false);
    ASSERT_TRUE(h->settle());
    h->press(ImGuiKey_Tab);
    h->press(ImGuiKey_Enter);
    h->press(ImGuiKey_Tab);
    h->type("buyer@example.com");
    ASSERT_EQ(h->focused_name(), "邮箱");
    // Forward into the password; then back into the address, whose text Tab selects (as Windows'
    // fields do), so what is typed replaces it.
    tab_then_type(false, "secret-1");
    h->frames(40);
    EXPECT_EQ(h->focused_name(), "密码");
    EXPECT_EQ(h->app().forms.login_password, "secret-1");
    tab_then_type(true, "new@example.com");
    h->frames(40);
    EXPECT_EQ(h->focused_name(), "邮箱");
    EXPECT_EQ(h->app().forms.login_email, "new@example.com");
    EXPECT_EQ(h->app().forms.login_password, "secret-1");
}

// A chord sent in one burst, as remote-desktop clients and automation tools send keys: each key's
// events in the order they come (xdotool releases Shift before Tab), split over two frames where
// a frame was drawn between them. The Tab goes where the modifiers it was pressed with send it,
// whatever else the frame that takes it holds.
TEST_F(KeyboardTest, ATabInABurstGoesWhereItsOwnModifiersSendIt) {
    struct Event {
        ImGuiKey key;
        bool down;
    };
    using Frames = std::vector<std::vector<Event>>;
    const Event shift_down[] = {{ImGuiMod_Shift, true}, {ImGuiKey_LeftShift, true}};
    const Event shift_up[] = {{ImGuiMod_Shift, false}, {ImGuiKey_LeftShift, false}};
    const auto join = [](std::initializer_list<std::vector<Event>> parts) {
        std::vector<Event> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::vector<Event> down(std::begin(shift_down), std::end(shift_down));
    const std::vector<Event> up(std::begin(shift_up), std::end(shift_up));
    const std::vector<Event> tab_down{{ImGuiKey_Tab, true}}, tab_up{{ImGuiKey_Tab, false}};
    struct Case {
        const char* what;
        Frames frames;
        const char* focused;
    };
    const Case cases[] = {
        {"Shift down in a frame of its own, the rest in the next", {down, join({tab_down, up, tab_up})}, "登录/注册"},
        {"the whole chord in one frame", {join({down, tab_down, up, tab_up})}, "登录/注册"},
        {"Shift down and Tab down, then both up", {join({down, tab_down}), join({up, tab_up})}, "登录/注册"},
        {"Shift up before Tab down: a plain Tab", {down, join({up, tab_down, tab_up})}, "云笔记"},
        {"a plain Tab in one frame", {join({tab_down, tab_up})}, "云笔记"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto h = start(false);
        h->press(ImGuiKey_Tab);
        h->press(ImGuiKey_Tab);
        ASSERT_EQ(without_blanks(h->focused_name()), "服务器设置");
        for (const auto& frame : c.frames) {
            for (const Event& e : frame) ImGui::GetIO().AddKeyEvent(e.key, e.down);
            h->frame();
        }
        h->frames(4);
        EXPECT_EQ(without_blanks(h->focused_name()), c.focused);
        EXPECT_TRUE(h->focus_visible());
        EXPECT_FALSE(ImGui::GetIO().KeyShift);  // nothing held back for ever
    }
}

}  // namespace
}  // namespace orvel
