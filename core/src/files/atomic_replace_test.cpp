// Saving while another program holds the file: Windows refuses to replace a file that someone has
// open without delete sharing, as virus scanners and sync clients do for a moment after each write.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "files/atomic_replace.hpp"
#include "files/local_files.hpp"
#include "temp_dir.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// Opens `file` for reading with read and write sharing but no delete sharing (what a scanner does),
// says so through `opened`, and keeps it open for `hold`.
std::thread hold_open(const fs::path& file, std::chrono::milliseconds hold, std::promise<bool>& opened) {
    return std::thread([file, hold, &opened] {
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        opened.set_value(handle != INVALID_HANDLE_VALUE);
        if (handle == INVALID_HANDLE_VALUE) return;
        std::this_thread::sleep_for(hold);
        CloseHandle(handle);
    });
}

std::size_t files_in(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
    return n;
}

struct HeldCase {
    std::chrono::milliseconds hold;
    bool lands;
};

TEST(FilesHeldByAnotherProgram, TheSaveWaitsABriefHoldOutAndGivesUpOnALongOneLeavingTheOldFile) {
    for (const HeldCase c : {HeldCase{300ms, true}, HeldCase{5000ms, false}}) {
        SCOPED_TRACE("held for " + std::to_string(c.hold.count()) + " ms");
        TempDir dir;
        const fs::path account = dir / std::string(ACCOUNT_FILE_NAME);
        save_account(account, "old@example.com", "tok-old");
        const std::string old_text = TempDir::read(account);

        std::promise<bool> opened;
        std::thread holder = hold_open(account, c.hold, opened);
        ASSERT_TRUE(opened.get_future().get()) << "the holder could not open the file";
        const auto started = std::chrono::steady_clock::now();
        save_account(account, "new@example.com", "tok-new");
        const auto took = std::chrono::steady_clock::now() - started;

        const auto loaded = load_account(account);
        ASSERT_TRUE(loaded);
        if (c.lands) {
            EXPECT_EQ(loaded->email, "new@example.com");
        } else {
            EXPECT_EQ(TempDir::read(account), old_text);
            EXPECT_GE(took, REPLACE_RETRY_FOR - 100ms);
            EXPECT_LT(took, REPLACE_RETRY_FOR + 1500ms);
        }
        EXPECT_EQ(files_in(dir.path()), 1u) << "a temporary file was left behind";
        holder.join();
    }
}

// Signing out while a program holds the account file: a brief hold is waited out and the file goes;
// under a long one the file stays but its token is emptied where it stands, so the next start is
// signed out.
TEST(FilesHeldByAnotherProgram, SignOutDeletesAfterABriefHoldAndEmptiesTheTokenUnderALongOne) {
    for (const HeldCase c : {HeldCase{300ms, true}, HeldCase{5000ms, false}}) {
        SCOPED_TRACE("held for " + std::to_string(c.hold.count()) + " ms");
        TempDir dir;
        const fs::path account = dir / std::string(ACCOUNT_FILE_NAME);
        save_account(account, "old@example.com", "tok-secret");

        std::promise<bool> opened;
        std::thread holder = hold_open(account, c.hold, opened);
        ASSERT_TRUE(opened.get_future().get()) << "the holder could not open the file";
        const auto started = std::chrono::steady_clock::now();
        delete_account(account);
        const auto took = std::chrono::steady_clock::now() - started;

        EXPECT_FALSE(load_account(account).has_value()) << "the next start would be signed in";
        if (c.lands) {
            EXPECT_FALSE(fs::exists(account));
        } else {
            EXPECT_EQ(TempDir::read(account), signed_out_account_text());
            EXPECT_GE(took, REPLACE_RETRY_FOR - 100ms);
            EXPECT_LT(took, REPLACE_RETRY_FOR + 1500ms);
        }
        EXPECT_LE(files_in(dir.path()), 1u) << "a temporary file was left behind";
        holder.join();
    }
}

// A read-only target is refused for good, so the save does not sit out the whole wait for it.
TEST(FilesHeldByAnotherProgram, AReadOnlyTargetFailsAtOnce) {
    TempDir dir;
    const fs::path target = dir / "target.txt";
    const fs::path temp = dir / "temp.txt";
    TempDir::write(target, "old");
    TempDir::write(temp, "new");
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    const auto started = std::chrono::steady_clock::now();
    const bool replaced = atomic_replace(temp, target);
    const auto took = std::chrono::steady_clock::now() - started;
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (replaced) GTEST_SKIP() << "this system replaces read-only files";
    EXPECT_LT(took, 500ms);
    EXPECT_EQ(TempDir::read(target), "old");
    EXPECT_EQ(TempDir::read(temp), "new");
}

}  // namespace
}  // namespace orvel
#endif
