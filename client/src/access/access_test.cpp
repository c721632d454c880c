// The accessibility tree of the real App, drawn headless against a loopback shop: what each screen
// shows to a screen reader, what it never shows, what is announced, and actions asked for from
// another thread, as a bridge asks them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <variant>

#include "access/access.hpp"
#include "app/catalogue_load.hpp"
#include "screens/screens.hpp"
#include "image/image.hpp"
#include "net/tasks.hpp"
#include "store_fixture.hpp"

namespace orvel {
namespace {

using nlohmann::json;
using testing::HeadlessUi;
using testing::StoreTest;
using access::Announcement;
using access::Role;
using access::Tree;

constexpr const char* EMAIL = "buyer@example.com";
constexpr const char* PASSWORD = "secret-pass-1";

std::string qr_data_url() {
    return "data:image/png;base64," + encode_base64(testing::chequer_png(32, 4), 0);
}

json products() {
    const json notes = {{"app", "notes"},
                        {"name", "云笔记"},
                        {"plans", json::array({{{"id", "m"}, {"name", "月付"}, {"price", 19.9}},
                                               {{"id", "y"}, {"name", "年付"}, {"price", 199}}})}};
    return json::array({notes, {{"app", "suite"}, {"name", "办公套件"}}});
}

// Names of a node's children, as a reader lists them.
std::vector<std::string> child_names(const Tree& tree, const access::Node& node) {
    std::vector<std::string> names;
    for (int i : node.children) names.push_back(tree.nodes[static_cast<std::size_t>(i)].name);
    return names;
}

struct AccessTest : StoreTest {
    std::unique_ptr<HeadlessUi> h;
    std::unique_ptr<access::Access> acc;

    void start(bool signed_in) {
        shop.set_order_reply({{"order", {{"amount", 19.9}, {"planName", "月付"}}}, {"qr", {{"qr", qr_data_url()}}}});
        h = open(products(), {.signed_in = signed_in});
        acc = std::make_unique<access::Access>(h->ui());
        h->frames(2);
    }
    void TearDown() override {
        acc.reset();
        h.reset();
    }
    std::shared_ptr<const Tree> tree() const { return acc->hub()->snapshot(); }

    // Posts from a thread of its own, as a bridge does, then draws the frames the wake-up brings.
    void post_from_bridge(access::Action action) {
        std::thread([hub = acc->hub(), action] { hub->post(action); }).join();
        h->frames(4);
    }
    std::uint32_t key_of(const std::string& name) const {
        const auto* node = tree()->by_name(name);
        EXPECT_TRUE(node) << name;
        return node ? node->key : 0;
    }
};

TEST_F(AccessTest, WallPagePurchaseByTheTreeAlone) {
    start(true);
    auto t = tree();
    const auto& window = t->root();
    EXPECT_EQ(window.role, Role::Window);
    EXPECT_EQ(window.name, "Orvel账号");
    EXPECT_EQ(child_names(*t, window), (std::vector<std::string>{"顶栏", "产品墙"}));
    const auto* bar = t->by_name("顶栏");
    const auto* gear = t->by_name("服务器设置", Role::Button);
    ASSERT_TRUE(gear);
    EXPECT_EQ(gear->parent, t->index_of(bar));
    EXPECT_TRUE(t->by_name("账号", Role::Button));
    const auto* wall = t->by_name("产品墙", Role::Panel);
    for (const char* card : {"云笔记", "办公套件"}) {
        const auto* node = t->by_name(card, Role::Link);
        ASSERT_TRUE(node) << card;
        EXPECT_EQ(node->parent, t->index_of(wall));
        EXPECT_TRUE(node->has(access::Focusable));
        EXPECT_GT(node->rect.width, 100.0f);
    }
    EXPECT_FALSE(t->by_name("进入 →"));  // painted on the card, not a control of its own

    // A press asked for from the bridge's thread opens the product.
    post_from_bridge({access::Action::Kind::Press, key_of("云笔记")});
    ASSERT_EQ(h->app().nav.selected, std::optional<std::string>("notes"));
    t = tree();
    EXPECT_EQ(child_names(*t, t->root()), (std::vector<std::string>{"顶栏", "云笔记 产品页"}));
    EXPECT_TRUE(t->by_name("云笔记 产品页", Role::Heading));
    EXPECT_TRUE(t->by_name("套餐 · 报价", Role::Heading));
    EXPECT_TRUE(t->by_name("← 产品墙", Role::Button));
    ASSERT_TRUE(t->by_name("购买 月付", Role::Button));
    ASSERT_TRUE(t->by_name("购买 年付", Role::Button));

    post_from_bridge({access::Action::Kind::Press, key_of("购买 月付")});
    ASSERT_TRUE(h->settle());
    h->frames(2);
    t = tree();
    const auto* qr = t->by_name("付款二维码 应付 ¥19.90", Role::Image);
    ASSERT_TRUE(qr);
    EXPECT_NEAR(qr->rect.width, 180.0f, 0.5f);
    EXPECT_TRUE(t->by_name("我已支付", Role::Button));
    // While the order is open every buy button says it is off.
    EXPECT_TRUE(t->by_name("购买 年付")->has(access::Disabled));
    EXPECT_FALSE(t->by_name("购买 年付")->has(access::Focusable));

    // The order's news is spoken: placed (the status line), then the wait for the operator.
    acc->hub()->take_announcements();
    post_from_bridge({access::Action::Kind::Press, key_of("我已支付")});
    ASSERT_TRUE(h->settle());
    h->frames(2);
    bool waiting_said = false;
    for (const auto& a : acc->hub()->take_announcements())
        if (a.kind == Announcement::Kind::Polite && a.text == "已通知,等待确认收款…") waiting_said = true;
    EXPECT_TRUE(waiting_said);
}

TEST_F(AccessTest, AccountWindowShowsFieldsButNeverAPassword) {
    start(false);
    EXPECT_TRUE(std::holds_alternative<Msg::Registered>(register_task(ApiClient(shop.url()), EMAIL, PASSWORD).kind));
    post_from_bridge({access::Action::Kind::Press, key_of("登录 / 注册")});
    ASSERT_TRUE(h->app().nav.show_account);
    auto t = tree();
    const auto* dialog = t->by_name("登录 / 注册", Role::Dialog);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(child_names(*t, *dialog),
              (std::vector<std::string>{"登录 / 注册", "关闭", "登录", "注册", "邮箱", "邮箱", "密码", "密码", "登 录"}));
    const auto* sign_in_tab = t->by_name("登录", Role::Tab);
    ASSERT_TRUE(sign_in_tab);
    EXPECT_TRUE(sign_in_tab->has(access::Selected));
    EXPECT_TRUE(sign_in_tab->has(access::Focused));  // the window opens with the focus on its tab
    EXPECT_FALSE(t->by_name("注册", Role::Tab)->has(access::Selected));

    ASSERT_TRUE(h->type_into("##邮箱", EMAIL));
    ASSERT_TRUE(h->type_into("##密码", "wrong-password"));
    h->frames(2);
    t = tree();
    const auto* email = t->by_name("邮箱", Role::TextField);
    ASSERT_TRUE(email);
    EXPECT_EQ(email->value, EMAIL);
    const auto* password = t->by_name("密码", Role::PasswordField);
    ASSERT_TRUE(password);
    EXPECT_TRUE(password->has(access::Focused));
    for (const auto& node : t->nodes) {
        EXPECT_EQ(node.value.find("wrong"), std::string::npos) << node.name;
        EXPECT_EQ(node.name.find("wrong"), std::string::npos) << node.name;
    }

    // Focus asked for from the bridge moves the keyboard focus there, and is announced.
    acc->hub()->take_announcements();
    post_from_bridge({access::Action::Kind::Focus, email->key});
    EXPECT_EQ(h->focused_name(), "邮箱");
    auto said = acc->hub()->take_announcements();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back().kind, Announcement::Kind::Focus);
    EXPECT_EQ(said.back().text, "邮箱");
    h->type("a@b.c");  // and takes the keys at once, its text selected as when Tab reaches it
    h->frames(2);
    EXPECT_EQ(tree()->by_name("邮箱", Role::TextField)->value, "a@b.c");

    // A failed sign-in: the error is announced politely and is the status line's text.
    post_from_bridge({access::Action::Kind::Press, key_of("登 录")});
    ASSERT_TRUE(h->settle());
    h->frames(2);
    said = acc->hub()->take_announcements();
    const bool error_said = std::any_of(said.begin(), said.end(), [](const Announcement& a) {
        return a.kind == Announcement::Kind::Polite && a.text == "邮箱或密码错误";
    });
    EXPECT_TRUE(error_said);
    EXPECT_TRUE(tree()->by_name("邮箱或密码错误", Role::Status));
}

// Each place where the central area changes puts the focus somewhere named, and the focus move is
// what is said: a page opened from its card (by the keyboard or the reader's press) focuses its
// title inside a panel that is the page's, not the wall renamed; back on the wall the card opened
// has the focus again. A tooltip is no window of its own.
TEST_F(AccessTest, PagesAnnounceThemselvesAndTheWallGivesTheCardBack) {
    start(true);
    const std::uint32_t wall_key = tree()->by_name("产品墙", Role::Panel)->key;
    for (int i = 0; i < 10 && h->focused_name() != "服务器设置"; ++i) h->press(ImGuiKey_Tab);
    ASSERT_EQ(h->focused_name(), "服务器设置");
    h->frames(2);
    // Its tooltip shows while it has the focus, and is nothing a reader meets.
    for (const auto& node : tree()->nodes) {
        EXPECT_NE(node.role, Role::Dialog);
        EXPECT_FALSE(node.name.empty()) << access::role_name(node.role);
    }
    h->press(ImGuiKey_Tab);
    ASSERT_EQ(h->focused_name(), "云笔记");

    const auto focus_said = [&](const std::string& name) {
        const auto said = acc->hub()->take_announcements();
        return std::any_of(said.begin(), said.end(), [&](const Announcement& a) {
            return a.kind == Announcement::Kind::Focus && a.text == name;
        });
    };
    struct Case {
        const char* how;
        std::function<void()> open;
        std::string title;
    };
    const Case cases[] = {
        {"Enter on the focused card", [&] { h->press(ImGuiKey_Enter); }, "云笔记"},
        {"the reader's press", [&] { post_from_bridge({access::Action::Kind::Press, key_of("办公套件")}); }, "办公套件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        acc->hub()->take_announcements();
        c.open();
        h->frames(2);
        auto t = tree();
        EXPECT_EQ(child_names(*t, t->root()), (std::vector<std::string>{"顶栏", c.title + " 产品页"}));
        const auto* focused = t->focused();
        ASSERT_TRUE(focused);
        EXPECT_EQ(focused->name, c.title + " 产品页");  // shown as the title alone
        EXPECT_EQ(focused->role, Role::Heading);
        const auto& page = t->nodes[static_cast<std::size_t>(focused->parent)];
        EXPECT_EQ(page.name, c.title + " 产品页");
        EXPECT_NE(page.key, wall_key);
        EXPECT_TRUE(focus_said(c.title + " 产品页"));

        // Back to the wall: the card that was opened, by its own name.
        h->press(ImGuiKey_Escape);
        h->frames(2);
        t = tree();
        ASSERT_TRUE(t->focused());
        EXPECT_EQ(t->focused()->name, c.title);
        EXPECT_EQ(t->focused()->role, Role::Link);
        EXPECT_EQ(t->nodes[static_cast<std::size_t>(t->focused()->parent)].key, wall_key);
        EXPECT_TRUE(focus_said(c.title));
    }
}

// A purchase heard from the announcements alone: each piece of news once, after the focus move that
// comes with it, never again on the frames that follow; "完成" gives the focus to the page's title.
TEST_F(AccessTest, PurchaseNewsIsToldOnceEachAfterTheFocusMove) {
    start(true);
    std::vector<Announcement> said;
    const auto hear = [&](int frames) {
        h->frames(frames);
        for (auto& a : acc->hub()->take_announcements()) said.push_back(std::move(a));
    };
    const auto news = [&] {
        std::vector<std::string> texts;
        for (const auto& a : said)
            if (a.kind == Announcement::Kind::Polite) texts.push_back(a.text);
        return texts;
    };
    const auto focus_before = [&](const std::string& focus, const std::string& text) {
        const auto f = std::find_if(said.begin(), said.end(), [&](const Announcement& a) {
            return a.kind == Announcement::Kind::Focus && a.text == focus;
        });
        const auto n = std::find_if(said.begin(), said.end(), [&](const Announcement& a) {
            return a.kind == Announcement::Kind::Polite && a.text == text;
        });
        return f != said.end() && n != said.end() && f < n;
    };
    const auto wait_for_status = [&](const char* status) {
        shop.set_order_status(status);
        h->advance(std::chrono::milliseconds(3001));
        ASSERT_TRUE(h->run_until([&] { return h->app().order.order()->status == status; }));
    };

    post_from_bridge({access::Action::Kind::Press, key_of("云笔记")});
    said.clear();
    acc->hub()->take_announcements();
    post_from_bridge({access::Action::Kind::Press, key_of("购买 月付")});
    ASSERT_TRUE(h->settle());
    hear(20);
    const std::string placed = std::string(ORDER_PLACED_TEXT) + " 付款二维码 应付 ¥19.90";
    EXPECT_EQ(news(), (std::vector<std::string>{placed}));
    EXPECT_TRUE(focus_before("我已支付", placed));

    said.clear();
    post_from_bridge({access::Action::Kind::Press, key_of("我已支付")});
    ASSERT_TRUE(h->settle());
    hear(20);
    EXPECT_EQ(news(), (std::vector<std::string>{"已通知,等待确认收款…"}));
    ASSERT_TRUE(tree()->focused());
    EXPECT_EQ(tree()->focused()->name, "云笔记 产品页");  // the button went; the page's title, not nowhere
    EXPECT_TRUE(focus_before("云笔记 产品页", "已通知,等待确认收款…"));

    said.clear();
    wait_for_status("paid");
    hear(20);
    EXPECT_EQ(news(), (std::vector<std::string>{ORDER_PAID_TEXT}));
    EXPECT_TRUE(focus_before("完成", ORDER_PAID_TEXT));

    said.clear();
    post_from_bridge({access::Action::Kind::Press, key_of("完成")});
    hear(10);
    EXPECT_TRUE(news().empty());
    ASSERT_TRUE(tree()->focused());
    EXPECT_EQ(tree()->focused()->name, "云笔记 产品页");
    EXPECT_EQ(tree()->focused()->role, Role::Heading);

    // Again, to a rejection.
    post_from_bridge({access::Action::Kind::Press, key_of("购买 月付")});
    ASSERT_TRUE(h->settle());
    post_from_bridge({access::Action::Kind::Press, key_of("我已支付")});
    ASSERT_TRUE(h->settle());
    hear(2);
    said.clear();
    wait_for_status("rejected");
    hear(20);
    EXPECT_EQ(news(), (std::vector<std::string>{ORDER_REJECTED_TEXT}));
}

// The first Tab after start moves the focus onto the first control and a reader is told, as for
// every later Tab: no control holds the focus unseen before it (a Tab then only showed it there,
// and said nothing).
TEST_F(AccessTest, FirstTabAfterStartMovesTheFocusAndIsTold) {
    for (const bool signed_in : {false, true}) {
        SCOPED_TRACE(signed_in ? "signed in" : "signed out");
        std::filesystem::remove(dir / std::string(ACCOUNT_FILE_NAME));
        start(signed_in);
        const std::string first = signed_in ? "账号" : "登录 / 注册";
        EXPECT_FALSE(tree()->focused()) << tree()->focused()->name;
        EXPECT_TRUE(h->focused_name().empty()) << h->focused_name();
        acc->hub()->take_announcements();
        h->press(ImGuiKey_Tab);
        ASSERT_TRUE(tree()->focused());
        EXPECT_EQ(tree()->focused()->name, first);
        EXPECT_TRUE(h->focus_visible());
        const auto said = acc->hub()->take_announcements();
        EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const Announcement& a) {
            return a.kind == Announcement::Kind::Focus && a.text == first;
        }));
        acc.reset();
        h.reset();
    }
}

// The status line is told once per change: the same error after a second failed sign-in is a new
// change (the request in between cleared the line), a redraw is none.
TEST_F(AccessTest, StatusLineIsToldOncePerChange) {
    start(false);
    EXPECT_TRUE(std::holds_alternative<Msg::Registered>(register_task(ApiClient(shop.url()), EMAIL, PASSWORD).kind));
    post_from_bridge({access::Action::Kind::Press, key_of("登录 / 注册")});
    ASSERT_TRUE(h->type_into("##邮箱", EMAIL));
    ASSERT_TRUE(h->type_into("##密码", "wrong-password"));
    acc->hub()->take_announcements();
    int errors = 0;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        post_from_bridge({access::Action::Kind::Press, key_of("登 录")});
        ASSERT_TRUE(h->settle());
        h->frames(30);
        for (const auto& a : acc->hub()->take_announcements()) {
            EXPECT_NE(a.kind == Announcement::Kind::Polite && a.text != "邮箱或密码错误", true) << a.text;
            errors += a.kind == Announcement::Kind::Polite && a.text == "邮箱或密码错误";
        }
        EXPECT_EQ(errors, attempt);
    }
}

// Readers on other threads see whole trees while frames are drawn, and an idle window publishes
// nothing new: a bridge is told only of trees that differ.
TEST_F(AccessTest, SnapshotsAreWholeAndIdleFramesTellNothing) {
    start(false);
    std::atomic<int> told{0};
    acc->hub()->set_listener([&] { ++told; });
    h->frames(5);
    EXPECT_EQ(told.load(), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> read{0};
    std::thread reader([&] {
        while (!stop) {
            const auto t = acc->hub()->snapshot();
            if (!t->nodes.empty()) {
                EXPECT_EQ(t->root().name, "Orvel账号");
                for (const auto& n : t->nodes)
                    for (int c : n.children) EXPECT_LT(static_cast<std::size_t>(c), t->nodes.size());
                ++read;
            }
            acc->hub()->take_announcements();
        }
    });
    for (int i = 0; i < 10 || read.load() < 20; ++i) {
        h->click("登录 / 注册");
        h->press(ImGuiKey_Escape);
    }
    stop = true;
    reader.join();
    EXPECT_GT(read.load(), 0);
    EXPECT_GT(told.load(), 0);
    acc->hub()->set_listener({});
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// A wall kept from last time while the shop is away: the notice is said once as it shows, its
// "重试" is a Tab stop that names the notice, and the live wall's return is said once.
TEST_F(AccessTest, OfflineNoticeAndTheReturnOfTheLiveWallAreSaidOnce) {
    start(false);
    acc.reset();
    h.reset();
    shop.force_status("/api/catalog", 503);
    h = std::make_unique<HeadlessUi>(dir.path());
    h->app().catalogue.backoff = Backoff{std::chrono::hours(1), std::chrono::hours(1)};  // no retry of its own
    acc = std::make_unique<access::Access>(h->ui());
    ASSERT_TRUE(h->settle());
    h->frames(4);
    const auto polite = [&](const std::string& text) {
        const auto said = acc->hub()->take_announcements();
        return std::count_if(said.begin(), said.end(), [&](const Announcement& a) {
            return a.kind == Announcement::Kind::Polite && a.text == text;
        });
    };
    EXPECT_EQ(polite(OFFLINE_NOTICE_TEXT), 1);
    const std::string button = std::string("重试 ") + OFFLINE_NOTICE_TEXT;
    for (int i = 0; i < 10 && h->focused_name() != button; ++i) h->press(ImGuiKey_Tab);
    ASSERT_EQ(h->focused_name(), button);
    EXPECT_TRUE(tree()->by_name(button, Role::Button));

    shop.force_status("/api/catalog", 0);
    h->press(ImGuiKey_Enter);
    ASSERT_TRUE(h->settle());
    h->frames(4);
    EXPECT_FALSE(h->shows(OFFLINE_NOTICE_TEXT));
    EXPECT_EQ(polite(CATALOGUE_BACK_TEXT), 1);
    h->frames(4);
    EXPECT_EQ(polite(CATALOGUE_BACK_TEXT), 0);
}

}  // namespace
}  // namespace orvel
