// The account window driven through its widgets against a loopback service.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/requests.hpp"
#include "file_hold.hpp"
#include "files/local_files.hpp"
#include "headless_ui.hpp"
#include "temp_dir.hpp"
#include "test_shop.hpp"

namespace orvel {
namespace {

using testing::FileHold;
using testing::HeadlessUi;
using testing::SeenRequest;
using testing::TempDir;
using testing::TestShop;

// Googletest builds a new fixture for each test, so tests share neither folder nor service. Within
// one test, clients started one after another meet only through the files in `dir` and the state
// of `shop`.
struct AccountWindowTest : ::testing::Test {
    TempDir dir;
    TestShop shop;

    std::filesystem::path account_file() const { return dir / std::string(ACCOUNT_FILE_NAME); }

    // Leaves the file a signed-in run would have left. Call it before `start()`, so that the
    // client finds the account while starting.
    void write_account(const std::string& email, const std::string& token) {
        TempDir::write(account_file(), nlohmann::json{{"email", email}, {"token", token}, {"ts", 1}}.dump());
    }

    // A client on `dir` (as a fresh start of the program finds it), past its first catalogue load.
    std::unique_ptr<HeadlessUi> start() {
        // The address has to be on disk before the client is built, or its first catalogue load
        // would not go to the loopback service.
        save_server(dir / std::string(SETTINGS_FILE_NAME), shop.url());
        auto h = std::make_unique<HeadlessUi>(dir.path());
        // An `ASSERT_` macro returns without a value and so cannot be used in a function that
        // returns one; a failed settle is recorded and the test goes on.
        EXPECT_TRUE(h->settle());
        return h;
    }

    // Walks the whole log and keeps overwriting, so the latest match wins. With no match the
    // result is a default `SeenRequest`, and the caller's comparison with the expected body fails.
    SeenRequest last_request(const std::string& path) const {
        SeenRequest found;
        for (const auto& r : shop.requests())
            if (r.path == path) found = r;
        return found;
    }
};

// Follows one buyer through both forms and a restart. Each stage uses what the one before left
// behind: the registered account, the address carried to the sign-in form, then the account file.
TEST_F(AccountWindowTest, RegisterThenSignInThenRestartStaysSignedIn) {
    auto h = start();
    ASSERT_TRUE(h->click("登录 / 注册"));
    ASSERT_TRUE(h->click("注册"));
    // The spaces around the address are deliberate: the request must carry it trimmed, while the
    // form keeps what was typed.
    ASSERT_TRUE(h->type_into("##邮箱", " buyer@example.com "));
    ASSERT_TRUE(h->type_into("##密码", "六个汉字密码"));  // six characters, eighteen bytes
    ASSERT_TRUE(h->type_into("##确认密码", "六个汉字密码"));
    ASSERT_TRUE(h->click("注 册"));
    ASSERT_TRUE(h->settle());
    EXPECT_EQ(h->app().foreground.status_line, (Status{false, "注册成功,请用它登录"}));
    // The keys are in alphabetical order because nlohmann's default object type sorts them, so the
    // body can be compared as text. The confirmation is not sent.
    EXPECT_EQ(last_request("/api/register").body, R"({"app":"","email":"buyer@example.com","password":"六个汉字密码"})");
    // The window stays open on the sign-in tab, the address carried over exactly as typed.
    EXPECT_TRUE(h->app().nav.show_account);
    // The label with the space is the submit button; "登录" without it is the tab, which is drawn in
    // either mode and would prove nothing.
    EXPECT_TRUE(h->shows("登 录"));
    EXPECT_EQ(h->app().forms.login_email, " buyer@example.com ");
    EXPECT_EQ(h->app().forms.reg_password, "");
    EXPECT_EQ(h->app().forms.reg_password2, "");

    // A refused password is an ordinary error: nobody is signed in and no file is written.
    ASSERT_TRUE(h->type_into("##密码", "wrong-password"));
    ASSERT_TRUE(h->click("登 录"));
    ASSERT_TRUE(h->settle());
    EXPECT_EQ(h->app().foreground.status_line, (Status{true, "邮箱或密码错误"}));
    EXPECT_FALSE(h->app().connection.account);
    EXPECT_FALSE(std::filesystem::exists(account_file()));

    ASSERT_TRUE(h->type_into("##密码", "六个汉字密码"));
    // The password field was the last one typed into, so Enter submits from there and covers the
    // way in that the refused attempt, made with the button, did not.
    h->press(ImGuiKey_Enter);
    ASSERT_TRUE(h->settle());
    EXPECT_EQ(h->app().foreground.status_line, (Status{false, "已登录"}));
    EXPECT_EQ(last_request("/api/login").body,
              R"({"app":"","appVersion":"orvel1.0","email":"buyer@example.com","password":"六个汉字密码","platform":"win32"})");
    EXPECT_FALSE(h->app().nav.show_account);
    EXPECT_EQ(h->app().forms.login_password, "");
    EXPECT_EQ(h->app().forms.login_email, " buyer@example.com ");
    ASSERT_TRUE(h->app().connection.account);
    EXPECT_EQ(h->app().connection.account->token, "tok-buyer@example.com");

    // The first client is destroyed before the second starts, so the account found below can only
    // have come from the disk.
    h.reset();
    auto again = start();
    ASSERT_TRUE(again->app().connection.account);
    EXPECT_EQ(again->app().connection.account->email, "buyer@example.com");
    EXPECT_EQ(again->app().connection.account->token, "tok-buyer@example.com");
    ASSERT_TRUE(again->click("账号"));
    EXPECT_TRUE(again->shows("退出登录"));
    EXPECT_EQ(again->find_all("buyer@example.com").size(), 2u);  // top bar and window
}

// Each row fills one form on a fresh client and expects either a message with no request sent, or
// one request with an exact body. All rows share the folder and the service, which the loop has to
// allow for.
TEST_F(AccountWindowTest, FormsCheckTheirFieldsBeforeAnyRequest) {
    enum class Form { SignIn, Register, ChangePassword };
    // Exactly one of `error` and `body` is set in each row; the checks at the end of the loop
    // branch on `error` alone.
    struct Case {
        const char* name;
        Form form;
        const char* first;   // e-mail, or the old password
        const char* second;  // password, or the new password
        const char* third;   // confirmation
        bool by_enter;       // Enter in the last field instead of the button
        const char* error;   // nullptr: the request goes out with `body`
        const char* body;
    };
    // The inputs sit on the edges of the rules. Five Chinese characters take fifteen bytes, so a
    // minimum of six counted in bytes would let them through. "abcdef" and "abcdef " differ only
    // by a trailing space, which must count. The row with no address, a three-character password
    // and a different confirmation breaks three rules and must report just the first.
    const Case cases[] = {
        {"SignInBlankEmail", Form::SignIn, "   ", "secret", "", false, "请输入邮箱和密码", nullptr},
        {"SignInEmptyPassword", Form::SignIn, "a@example.com", "", "", true, "请输入邮箱和密码", nullptr},
        {"SignInPasswordOfSpacesIsSent", Form::SignIn, " a@example.com ", "      ", "", false, nullptr,
         R"({"app":"","appVersion":"orvel1.0","email":"a@example.com","password":"      ","platform":"win32"})"},
        {"RegisterReportsOnlyTheFirstFailure", Form::Register, "", "abc", "xyz", false, "请输入邮箱", nullptr},
        {"RegisterFiveCharactersManyBytes", Form::Register, "a@example.com", "密码五个字", "密码五个字", false,
         "密码至少 6 位", nullptr},
        {"RegisterConfirmationComparedExactly", Form::Register, "a@example.com", "abcdef", "abcdef ", true,
         "两次密码不一致", nullptr},
        {"RegisterSixCharactersIsSent", Form::Register, " a@example.com", "六个汉字密码", "六个汉字密码", true, nullptr,
         R"({"app":"","email":"a@example.com","password":"六个汉字密码"})"},
        {"ChangeShortNewPassword", Form::ChangePassword, "old", "12345", "", false, "新密码至少 6 位", nullptr},
        {"ChangeEmptyOldPasswordIsSent", Form::ChangePassword, "", "123456", "", true, nullptr,
         R"({"newPassword":"123456","oldPassword":""})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one folder, so an account file left by an earlier row would start a sign-in
        // or registration row signed in, without the form it needs. Removing a file that does not
        // exist is not an error.
        std::filesystem::remove(account_file());
        if (c.form == Form::ChangePassword) write_account("me@example.com", "tok-me");
        auto h = start();
        // Opened through the flag because the button that opens the window is labelled differently
        // when signed in and signed out. The frames that follow let the window appear before its
        // widgets are looked up.
        h->app().nav.show_account = true;
        h->frames(2);
        std::vector<std::pair<const char*, const char*>> fields;
        const char* path = nullptr;
        switch (c.form) {
            case Form::SignIn:
                fields = {{"##邮箱", c.first}, {"##密码", c.second}};
                path = "/api/login";
                break;
            case Form::Register:
                // A new client opens on the sign-in tab, so the registration fields do not exist
                // until this click.
                ASSERT_TRUE(h->click("注册"));
                fields = {{"##邮箱", c.first}, {"##密码", c.second}, {"##确认密码", c.third}};
                path = "/api/register";
                break;
            case Form::ChangePassword:
                fields = {{"##原密码", c.first}, {"##新密码", c.second}};
                path = "/api/change-password";
                break;
        }
        // The order of `fields` matters: the last one typed into is the one that receives Enter,
        // and the forms submit from their last field only.
        for (const auto& [field, value] : fields) ASSERT_TRUE(h->type_into(field, value));
        // Counted after the start, whose catalogue load has already reached the service, so that
        // only the form's own request could change the number.
        const auto requests_before = shop.requests().size();
        if (c.by_enter) {
            h->press(ImGuiKey_Enter);
        } else {
            ASSERT_TRUE(h->click(c.form == Form::SignIn ? "登 录" : c.form == Form::Register ? "注 册" : "确认修改"));
        }
        if (c.error) {
            // Checked without settling first: a refused form must show its message at once and
            // never start a task.
            EXPECT_FALSE(h->app().foreground.busy);
            EXPECT_EQ(h->app().foreground.status_line, (Status{true, c.error}));
            EXPECT_EQ(shop.requests().size(), requests_before);
            EXPECT_TRUE(h->shows(c.error));
        } else {
            ASSERT_TRUE(h->settle());
            // The log runs across all rows, and the count is one only because each form has a
            // single row that is sent. A second such row for the same form would need a count
            // taken relative to the row's start.
            ASSERT_EQ(shop.count(path), 1u);
            EXPECT_EQ(last_request(path).body, c.body);
        }
    }
}

// Sends the same change twice, first accepted and then answered with 401, to tell an ordinary
// success, which leaves the user signed in, from a token the service no longer accepts.
TEST_F(AccountWindowTest, PasswordChangeKeepsItsFieldsAndAnExpiredTokenSignsOut) {
    write_account("me@example.com", "tok-me");
    auto h = start();
    ASSERT_TRUE(h->click("账号"));
    ASSERT_TRUE(h->type_into("##原密码", "old-pw"));
    ASSERT_TRUE(h->type_into("##新密码", "new-pw-1"));
    ASSERT_TRUE(h->click("确认修改"));
    ASSERT_TRUE(h->settle());
    EXPECT_EQ(h->app().foreground.status_line, (Status{false, "密码已修改"}));
    EXPECT_EQ(last_request("/api/change-password").header("Authorization"), "Bearer tok-me");
    // The fields are kept after success, which is also why the second click below can submit
    // without typing anything again.
    EXPECT_EQ(h->app().forms.old_password, "old-pw");
    EXPECT_EQ(h->app().forms.new_password, "new-pw-1");

    shop.force_status("/api/change-password", 401);
    ASSERT_TRUE(h->click("确认修改"));
    ASSERT_TRUE(h->settle());
    EXPECT_EQ(h->app().foreground.status_line, (Status{true, "登录已过期,请重新登录"}));
    EXPECT_FALSE(h->app().connection.account);
    EXPECT_EQ(h->app().forms.login_email, "me@example.com");  // the expired account, ready to sign in again
    // The file has to go along with the account in memory; otherwise the next start would pick up
    // the expired token again.
    EXPECT_FALSE(std::filesystem::exists(account_file()));
    // The window stays and now offers the signed-out forms.
    EXPECT_TRUE(h->app().nav.show_account);
    EXPECT_TRUE(h->shows("登录 / 注册"));
    EXPECT_TRUE(h->shows("登 录"));
    EXPECT_FALSE(h->shows("退出登录"));
}

TEST_F(AccountWindowTest, SignOutClosesTheWindowAtOnceAndDropsTheOrder) {
    write_account("me@example.com", "tok-me");
    auto h = start();
    // Placed before signing out, so that the check for an empty order at the end has something to
    // prove.
    ASSERT_TRUE(h->place_order("notes", "m"));
    ASSERT_TRUE(h->click("账号"));
    ASSERT_TRUE(h->find("退出登录"));
    // The click's own frame closes the window, before the sign-out task has answered.
    const ImVec2 at = h->find("退出登录")->rect.GetCenter();
    // Move, press and release each get a frame of their own: a Dear ImGui button must be hovered
    // before the press and reports the click on release. Sending the events by hand fixes how many
    // frames pass before the checks.
    ImGui::GetIO().AddMousePosEvent(at.x, at.y);
    h->frame();
    ImGui::GetIO().AddMouseButtonEvent(0, true);
    h->frame();
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    h->frame();
    // The window is closed while the task is still busy, so closing it does not wait for the
    // sign-out to finish.
    EXPECT_FALSE(h->app().nav.show_account);
    EXPECT_TRUE(h->app().foreground.busy);
    ASSERT_TRUE(h->settle());
    EXPECT_EQ(h->app().foreground.status_line, (Status{false, "已退出登录"}));
    EXPECT_FALSE(h->app().connection.account);
    EXPECT_FALSE(h->app().order.order());
    EXPECT_FALSE(std::filesystem::exists(account_file()));
    EXPECT_TRUE(h->shows("登录 / 注册"));
}

// A backup tool holds the account file without sharing delete or write. The run is signed out
// either way; the status line says whether the sign-in is still on the disk, and a start while it
// is owed never reads that sign-in. Where not even a note can be left beside it (the folder held
// too), the status line says the next start is signed in, and it is.
TEST_F(AccountWindowTest, ASignOutTheFileDidNotTakeIsToldAndFinishedAtTheNextStart) {
    // `hold_folder` decides whether a note can be left beside the account file, and
    // `signed_in_next` is what both later starts must then find.
    struct Case {
        const char* name;
        bool hold_folder;
        const char* text;
        bool signed_in_next;
    };
    for (const Case c : {Case{"file held", false, SIGN_OUT_OWED_TEXT, false},
                         Case{"file and folder held", true, SIGN_OUT_KEPT_TEXT, true}}) {
        SCOPED_TRACE(c.name);
        write_account("me@example.com", "tok-me-secret");
        auto h = start();
        ASSERT_TRUE(h->app().connection.account);
        // Taken after the client has read its account. The optionals let the holds be released
        // partway through the loop body, and `folder_hold` stays empty in the first case.
        std::optional<FileHold> file_hold(std::in_place, account_file()), folder_hold;
        // Skipping ends the whole test, as neither case means anything without the file hold; a
        // folder that cannot be held only passes over its own case.
        if (!file_hold->holding()) GTEST_SKIP() << "this machine or process cannot hold a file";
        if (c.hold_folder) {
            folder_hold.emplace(dir.path());
            // Windows cannot hold a folder so: that case runs where it can.
            if (!folder_hold->holding()) continue;
        }

        ASSERT_TRUE(h->click("账号"));
        ASSERT_TRUE(h->click("退出登录"));
        ASSERT_TRUE(h->settle());
        EXPECT_EQ(h->app().foreground.status_line, (Status{true, c.text}));
        EXPECT_TRUE(h->shows(c.text));
        EXPECT_FALSE(h->app().connection.account);
        EXPECT_TRUE(h->shows("登录 / 注册"));
        // Shows that the hold worked and the token is still on disk. Without this, a signed-out
        // next start could simply mean that the file was gone.
        EXPECT_NE(TempDir::read(account_file()).find("tok-me-secret"), std::string::npos);
        h.reset();

        // The next start, the file still held.
        auto again = start();
        // With only the file held, the token is still readable here, yet the start must come up
        // signed out. With the folder held as well, the same token signs the user in.
        EXPECT_EQ(again->app().connection.account.has_value(), c.signed_in_next);
        EXPECT_EQ(again->shows("登录 / 注册"), !c.signed_in_next);
        again.reset();

        // The start after the hold is gone.
        folder_hold.reset();
        file_hold.reset();
        auto third = start();
        // With nothing held any more, the first case finishes the owed sign-out and the account
        // file disappears; in the second nothing is owed, so the account and its file both stay.
        EXPECT_EQ(third->app().connection.account.has_value(), c.signed_in_next);
        EXPECT_EQ(std::filesystem::exists(account_file()), c.signed_in_next);
        // Expected in both cases for different reasons: the first has finished with its note, the
        // second could never leave one.
        EXPECT_FALSE(std::filesystem::exists(dir / std::string(SIGN_OUT_FILE_NAME)));
        // The token must not turn up in the label of any widget drawn, whichever way the start
        // went.
        for (const auto& item : third->items()) EXPECT_EQ(item.label.find("tok-me-secret"), std::string::npos);
        third.reset();
        std::filesystem::remove(account_file());
    }
}

// The first half checks that each tab keeps its own texts and that the chosen tab outlives the
// window; the second holds a registration open to look at the locked forms.
TEST_F(AccountWindowTest, FormTextsSurviveClosingAndTheFormsLockWhileBusy) {
    auto h = start();
    ASSERT_TRUE(h->click("登录 / 注册"));
    // Both forms name this field "##邮箱", so the tab that is open decides whether the text lands in
    // `login_email` or `reg_email`.
    ASSERT_TRUE(h->type_into("##邮箱", "in@example.com"));
    ASSERT_TRUE(h->click("注册"));
    ASSERT_TRUE(h->type_into("##邮箱", "new@example.com"));
    ASSERT_TRUE(h->click("关闭"));
    ASSERT_FALSE(h->app().nav.show_account);
    ASSERT_TRUE(h->click("登录 / 注册"));
    EXPECT_TRUE(h->shows("注 册"));  // the tab is remembered too
    EXPECT_EQ(h->app().forms.reg_email, "new@example.com");
    EXPECT_EQ(h->app().forms.login_email, "in@example.com");

    // Only the passwords are typed: the address entered before the window was closed is still in
    // the form and goes out with this registration.
    ASSERT_TRUE(h->type_into("##密码", "abcdef"));
    ASSERT_TRUE(h->type_into("##确认密码", "abcdef"));
    // The closed gate holds back the service's answer, so the client stays busy while the widgets
    // are inspected. It must be closed before the click and opened again before settling.
    shop.close_gate();
    ASSERT_TRUE(h->click("注 册"));
    ASSERT_TRUE(h->app().foreground.busy);
    for (const char* label : {"登录", "注册", "##邮箱", "##密码", "##确认密码", "注 册"}) {
        SCOPED_TRACE(label);
        // Checked first because the next line dereferences the result; a label that is not on
        // screen then fails the test instead of crashing it.
        ASSERT_TRUE(h->find(label));
        EXPECT_TRUE(h->find(label)->disabled);
    }
    EXPECT_FALSE(h->find("关闭")->disabled);
    shop.open_gate();
    ASSERT_TRUE(h->settle());
    // The successful registration has switched to the sign-in tab, so its submit button is the one
    // to look at for the lock being lifted.
    EXPECT_FALSE(h->find("登 录")->disabled);
}

}  // namespace
}  // namespace orvel
