// How the two files are written on disk: leftovers of interrupted saves, links, permissions and
// folders that take no new files. POSIX semantics (modes, links, fork); Windows keeps access lists.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/local_files.hpp"
#include "temp_dir.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Bare names of the folder's direct entries, dot files included; subfolders are listed but not
// entered. A set, because directory iteration has no fixed order and the tests compare whole
// listings.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Reads with lstat, so a link reports its own mode rather than its target's. The mask drops the
// file-type bits. A missing file gives 0, which matches no mode these tests expect.
unsigned mode_of(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Makes the folder take no new files; false (and the folder restored) where this process's
// privileges ignore folder permissions, as root's do.
bool make_folder_read_only(const fs::path& folder) {
    // Read and search permission stay, so the folder can still be listed and the files in it
    // opened; only creating, renaming and removing entries is blocked. The access call then asks
    // whether the change really binds this process.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(folder.c_str(), W_OK) != 0) return true;
    fs::permissions(folder, fs::perms::owner_all);
    return false;
}

// Restores write access to a folder when the test ends, so TempDir can remove it.
struct WritableAgain {
    fs::path folder;
    // Declare it after the TempDir: locals are destroyed in reverse order, so the folder is
    // writable again before TempDir cleans up, even when an assertion returns early.
    ~WritableAgain() { fs::permissions(folder, fs::perms::owner_all); }
};

// ---------------------------------------------------------------------------------------------
// Leftover temporary files

TEST(FilesLeftovers, EachSaveRemovesItsOwnFilesLeftoverTemporaryFilesAndNothingElse) {
    TempDir dir;
    const auto account = dir / "orvel-account.json";
    const auto settings = dir / "orvel-client.conf.json";
    fs::create_directory(dir / "elsewhere");
    TempDir::write(dir / "elsewhere" / "kept.txt", "not ours");

    const std::vector<std::string> account_leftovers = {".orvel-account.json.0123abcd.tmp",
                                                        ".orvel-account.json.ffffffff.tmp"};
    const std::vector<std::string> settings_leftovers = {".orvel-client.conf.json.9a8b7c6d.tmp"};
    // A matching name for the account file has 20 + 8 + 4 = 32 characters: the prefix
    // ".orvel-account.json.", the digits and ".tmp". Seven digits make 31 and fail on length; the
    // upper-case name has 32 and fails only on the digit check.
    const std::set<std::string> not_ours = {
        ".orvel-account.json.0123ABCD.tmp",      // upper-case digits: not a name this program makes
        ".orvel-account.json.0123abc.tmp",       // seven digits
        ".orvel-account.json.0123abcde.tmp",     // nine digits
        ".orvel-account.json.0123abcg.tmp",      // not hexadecimal
        ".orvel-account.json.0123abcd.tmp.bak",  // something else
        "orvel-account.json.0123abcd.tmp",       // no leading dot
        ".orvel-account.json.tmp",
        ".other.json.0123abcd.tmp",
        ".orvel-account.json.11112222.tmp",      // a folder of that name
        ".orvel-account.json.33334444.tmp",      // a link of that name
    };
    for (const auto& name : account_leftovers) {
        TempDir::write(dir / name, R"({"email":"a@x.cn","token":"stale-secret"})");
        fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write);
    }
    for (const auto& name : settings_leftovers) TempDir::write(dir / name, "{}");
    for (const auto& name : not_ours) {
        // These two names match the pattern completely, so only the entry's type protects them.
        // The link leads to a regular file, so it also passes a check that follows links and needs
        // the separate symlink test.
        if (name == ".orvel-account.json.11112222.tmp")
            fs::create_directory(dir / name);
        else if (name == ".orvel-account.json.33334444.tmp")
            fs::create_symlink(dir / "elsewhere" / "kept.txt", dir / name);
        else
            TempDir::write(dir / name, "not ours");
    }

    // The sweep runs before the save makes its own temporary file, and that file is then renamed
    // to the account name, so the listing gains one name and no new ".tmp". The settings leftovers
    // stay because their prefix names another target.
    save_account(account, "a@x.cn", "fresh");
    std::set<std::string> expected = not_ours;
    expected.insert(settings_leftovers.begin(), settings_leftovers.end());
    expected.insert({"orvel-account.json", "elsewhere"});
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(TempDir::read(dir / "elsewhere" / "kept.txt"), "not ours");

    save_server(settings, "https://s.cn");
    for (const auto& name : settings_leftovers) expected.erase(name);
    expected.insert("orvel-client.conf.json");
    EXPECT_EQ(names_in(dir.path()), expected);
}

TEST(FilesLeftovers, SavesKilledMidWayLeaveNoTokenCopyAfterTheNextSave) {
    TempDir dir;
    const auto account = dir / "orvel-account.json";
    // The pause before the kill grows from 500 to 500 + 700 * 11 = 8200 microseconds, so the
    // rounds interrupt the saving loop at different moments.
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child leaves this loop only by being killed, so it never reaches the checks
            // below or removes the shared TempDir. SIGKILL runs no destructors, so TempFileGuard
            // cannot clean up either.
            for (;;) save_account(account, "a@x.cn", std::string(4096, 't'));
        }
        ::usleep(static_cast<useconds_t>(500 + 700 * round));
        ::kill(child, SIGKILL);
        // Waiting for the child ensures that it has stopped writing before the next round or the
        // final save starts.
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    save_account(account, "a@x.cn", "last");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"orvel-account.json"}));
    EXPECT_EQ(load_account(account)->token, "last");
}

// ---------------------------------------------------------------------------------------------
// Links and permissions

TEST(FilesSettingsOnDisk, ALinkIsWrittenThroughAndStaysALink) {
    TempDir dir;
    fs::create_directory(dir / "real");
    const auto settings = dir / "orvel-client.conf.json";

    struct Case {
        std::string name;
        fs::path link_target;    // as stored in the link
        fs::path written;        // the file that must receive the address
        bool chain;              // a link to a link
    };
    // In the chain case the settings link leads to hop.json and that to real/chained.json, so
    // follow_links takes two hops, resolving each relative target against the folder of the link
    // that holds it.
    const Case cases[] = {
        {"relative", "real/conf.json", dir / "real" / "conf.json", false},
        {"absolute", dir / "real" / "abs.json", dir / "real" / "abs.json", false},
        {"dangling", "real/new.json", dir / "real" / "new.json", false},
        {"chain", "hop.json", dir / "real" / "chained.json", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link itself, not the file it points to; in the first round there is nothing
        // to remove, which is not an error.
        fs::remove(settings);
        fs::remove(dir / "hop.json");
        if (c.chain) fs::create_symlink("real/chained.json", dir / "hop.json");
        // The dangling case leaves the target missing: follow_links still returns its path, and
        // the save creates the file there.
        if (c.name != "dangling") TempDir::write(c.written, R"({"server":"https://old.cn"})");
        fs::create_symlink(c.link_target, settings);

        save_server(settings, "https://new.cn");
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(settings)));
        EXPECT_EQ(fs::read_symlink(settings), c.link_target);
        EXPECT_EQ(TempDir::read(c.written), settings_text("https://new.cn"));
        EXPECT_EQ(load_server(settings), "https://new.cn");
        // The temporary file is made beside the final target, not beside the link, so this is the
        // folder where one could be left.
        for (const auto& name : names_in(dir / "real")) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

TEST(FilesSettingsOnDisk, KeepsItsPermissionsAndANewFileGetsTheDefault) {
    TempDir dir;
    const auto settings = dir / "orvel-client.conf.json";
    // Fixes the process-wide mask so the default is predictable: a new file is created with 0666,
    // and 0666 without 022 is 0644.
    const mode_t old_mask = ::umask(022);
    save_server(settings, "https://first.cn");
    EXPECT_EQ(mode_of(settings), 0644u);
    // 0664 has a group write bit that the mask would strip, so it survives only through the
    // explicit fchmod. 0444 can still be saved because a rename needs write access to the folder,
    // not to the old file.
    for (const unsigned mode : {0640u, 0600u, 0664u, 0444u}) {
        SCOPED_TRACE(mode);
        fs::permissions(settings, static_cast<fs::perms>(mode));
        save_server(settings, "https://s" + std::to_string(mode) + ".cn");
        EXPECT_EQ(mode_of(settings), mode);
        EXPECT_EQ(load_server(settings), "https://s" + std::to_string(mode) + ".cn");
    }
    ::umask(old_mask);
}

TEST(FilesAccountOnDisk, ALinkIsReplacedNotFollowedAndTheFileIsOwnerOnly) {
    TempDir dir;
    const auto account = dir / "orvel-account.json";
    const auto elsewhere = dir / "elsewhere.json";
    TempDir::write(elsewhere, "shared notes");
    fs::permissions(elsewhere, static_cast<fs::perms>(0644));
    fs::create_symlink(elsewhere, account);

    // With an empty mask nothing narrows the new file's mode, so 0600 below must come from the
    // save itself.
    const mode_t old_mask = ::umask(0);
    save_account(account, "a@x.cn", "secret");
    ::umask(old_mask);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(account)));
    EXPECT_EQ(mode_of(account), 0600u);
    EXPECT_EQ(load_account(account)->token, "secret");
    EXPECT_EQ(TempDir::read(elsewhere), "shared notes");
    EXPECT_EQ(mode_of(elsewhere), 0644u);
}

// ---------------------------------------------------------------------------------------------
// A folder that takes no new files

TEST(FilesReadOnlyFolder, AWritableSettingsFileIsRewrittenInPlace) {
    TempDir dir;
    const auto settings = dir / "orvel-client.conf.json";
    const auto account = dir / "orvel-account.json";
    // Longer and shorter than the content it replaces.
    const std::string addresses[] = {"https://a-much-longer-address.example.cn/with/a/path", "https://s.cn", "https://中文.cn"};
    TempDir::write(settings, R"({"server":"https://old.cn","extra":"member that goes away"})");
    fs::permissions(settings, static_cast<fs::perms>(0640));
    // Saved while the folder still takes new files; the returned value, timestamp included, is
    // what the file must still hold at the end.
    const Account old_account = save_account(account, "old@x.cn", "old");
    struct stat before {};
    ASSERT_EQ(::stat(settings.c_str(), &before), 0);

    if (!make_folder_read_only(dir.path())) GTEST_SKIP() << "running with privileges that ignore folder permissions";
    WritableAgain restore{dir.path()};

    // The starting content is 59 bytes and the saved texts are 70, 30 and 35, so the rewrite grows
    // the file, cuts it, then grows it again. The two Chinese characters count as three bytes
    // each.
    for (const auto& address : addresses) {
        SCOPED_TRACE(address);
        save_server(settings, address);
        EXPECT_EQ(TempDir::read(settings), settings_text(address));
        EXPECT_EQ(load_server(settings), address);
        EXPECT_EQ(mode_of(settings), 0640u);
    }
    struct stat after {};
    ASSERT_EQ(::stat(settings.c_str(), &after), 0);
    // The same inode shows that the file was rewritten where it stands; a rename would have put a
    // different file under this name.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // The account file is never rewritten in place: it keeps its old content.
    save_account(account, "new@x.cn", "new");
    EXPECT_EQ(load_account(account), old_account);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"orvel-client.conf.json", "orvel-account.json"}));
}

// Both fallbacks fail here: no temporary file can be created, and the in-place rewrite needs an
// existing file it can open for reading and writing. save_server reports neither failure, so the
// test checks the disk.
TEST(FilesReadOnlyFolder, AMissingOrReadOnlySettingsFileStaysAsItIs) {
    TempDir dir;
    const auto settings = dir / "orvel-client.conf.json";
    TempDir::write(settings, R"({"server":"https://old.cn"})");
    fs::permissions(settings, static_cast<fs::perms>(0444));
    fs::create_directory(dir / "empty");

    if (!make_folder_read_only(dir.path())) GTEST_SKIP() << "running with privileges that ignore folder permissions";
    WritableAgain restore{dir.path()};
    // Asserted rather than skipped, since the first call has already shown that folder permissions
    // bind this process. The outer folder's search permission still lets the inner one be reached.
    ASSERT_TRUE(make_folder_read_only(dir / "empty"));
    WritableAgain restore_empty{dir / "empty"};

    save_server(settings, "https://new.cn");
    EXPECT_EQ(TempDir::read(settings), R"({"server":"https://old.cn"})");
    // The in-place rewrite opens without creating, so a missing file stays missing.
    save_server(dir / "empty" / "orvel-client.conf.json", "https://new.cn");
    EXPECT_TRUE(names_in(dir / "empty").empty());
}

}  // namespace
}  // namespace orvel
#endif
