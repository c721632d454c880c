// Signing out when the account file will not go: what the sign-out answers, and what the next
// start reads. The holds are real (file_hold.hpp): a backup tool's handle on Windows, the immutable
// attribute on Linux.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "file_hold.hpp"
#include "files/local_files.hpp"
#include "temp_dir.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::FileHold;
using testing::TempDir;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

const char* name_of(SignOut outcome) {
    switch (outcome) {
        case SignOut::Done: return "done";
        case SignOut::Owed: return "owed";
        case SignOut::Kept: return "kept";
    }
    return "?";
}

struct HeldCase {
    const char* name;
    bool hold_file;
    bool hold_folder;  // no entry can be made or removed in it
    SignOut outcome;
    bool token_on_disk;         // right after the sign-out
    bool signed_in_while_held;  // a start while the holds last
    bool signed_in_after;       // a start once they are gone
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class FilesSignOutHeld : public ::testing::TestWithParam<HeldCase> {};

TEST_P(FilesSignOutHeld, WhatCannotGoIsOwedToTheNextStartOrSaidToStay) {
    const HeldCase& c = GetParam();
    TempDir dir;
    const fs::path account = dir / std::string(ACCOUNT_FILE_NAME);
    const Account saved = save_account(account, "me@example.com", "tok-secret-9f");
    std::optional<FileHold> file_hold, folder_hold;
    if (c.hold_file) file_hold.emplace(account);
    if (c.hold_folder) folder_hold.emplace(dir.path());
    if ((file_hold && !file_hold->holding()) || (folder_hold && !folder_hold->holding()))
        GTEST_SKIP() << "this machine or process cannot hold it";

    EXPECT_STREQ(name_of(delete_account(account)), name_of(c.outcome));
    const std::string left = fs::exists(account) ? TempDir::read(account) : std::string();
    EXPECT_EQ(left.find("tok-secret-9f") != std::string::npos, c.token_on_disk) << left;
    const fs::path note = sign_out_note_path(account);
    EXPECT_EQ(fs::exists(note), c.outcome == SignOut::Owed);
    if (fs::exists(note)) {
        EXPECT_EQ(TempDir::read(note).find("tok-secret-9f"), std::string::npos);
    }

    // A start reads the account only when no sign-out is owed.
    const auto start = [&] { return finish_sign_out(account) ? load_account(account) : std::nullopt; };
    EXPECT_EQ(start().has_value(), c.signed_in_while_held);
    EXPECT_EQ(fs::exists(note), c.outcome == SignOut::Owed) << "the owed sign-out was forgotten";
    folder_hold.reset();
    file_hold.reset();
    const std::optional<Account> after = start();
    EXPECT_EQ(after.has_value(), c.signed_in_after);
    if (after) {
        EXPECT_EQ(*after, saved);
    } else {
        EXPECT_EQ(names_in(dir.path()).count(std::string(SIGN_OUT_FILE_NAME)), 0u);
        EXPECT_FALSE(fs::exists(account) && TempDir::read(account).find("tok-") != std::string::npos);
    }
    // Nothing is left to finish: later starts read what the file holds.
    EXPECT_EQ(start().has_value(), c.signed_in_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilesSignOutHeld,
    ::testing::Values(HeldCase{"FileFree", false, false, SignOut::Done, false, false, false},
                      // The file is still writable: its token is emptied where it stands.
                      HeldCase{"FolderTakesNoNewFiles", false, true, SignOut::Done, false, false, false},
                      HeldCase{"FileHeld", true, false, SignOut::Owed, true, false, false},
                      // Not even a note can be left: the sign-out says so, and the next start is signed in.
                      HeldCase{"FileAndFolderHeld", true, true, SignOut::Kept, true, true, true}),
    [](const ::testing::TestParamInfo<HeldCase>& param_info) { return std::string(param_info.param.name); });

// The note names the sign-in it ends by its time stamp; what a start does with each kind of note.
struct NoteCase {
    const char* name;
    std::optional<std::string> note;     // nothing: no note
    std::optional<std::string> account;  // the account file's text; nothing: no file
    bool signed_in;
    bool account_file_left;
};

TEST(FilesSignOutNote, AStartEndsOnlyTheSignInTheNoteNames) {
    const std::string signed_in = R"({"email":"me@example.com","token":"tok-1","ts":1700000000123})";
    const NoteCase cases[] = {
        {"no note", std::nullopt, signed_in, true, true},
        {"the file's own sign-in", R"({"ts":1700000000123})", signed_in, false, false},
        // A later sign-in replaced the file after the sign-out that could not finish.
        {"an earlier sign-in", R"({"ts":1600000000000})", signed_in, true, true},
        {"no time stamp: whatever the file holds", "{}", signed_in, false, false},
        {"not readable as a note", "\xEF\xBB\xBF{\"ts\":1}", signed_in, false, false},
        {"a time stamp of another type", R"({"ts":"1700000000123"})", signed_in, false, false},
        {"no account file", R"({"ts":1700000000123})", std::nullopt, false, false},
        {"an account file emptied of its token", R"({"ts":1700000000123})", signed_out_account_text(), false, true},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path account = dir / std::string(ACCOUNT_FILE_NAME);
        if (c.account) TempDir::write(account, *c.account);
        if (c.note) TempDir::write(sign_out_note_path(account), *c.note);

        ASSERT_TRUE(finish_sign_out(account));
        EXPECT_EQ(load_account(account).has_value(), c.signed_in);
        EXPECT_EQ(fs::exists(account), c.account_file_left);
        EXPECT_FALSE(fs::exists(sign_out_note_path(account)));
    }
}

}  // namespace
}  // namespace orvel
