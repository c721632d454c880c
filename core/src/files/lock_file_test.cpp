#include "files/lock_file.hpp"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace orvel {
namespace {

using testing::TempDir;
using namespace std::chrono_literals;

// A start that finds the lock taken ends; one that can make no lock at all (a folder it cannot
// write) must go ahead, so the two are told apart.
TEST(LockFile, TellsAHolderFromAPlaceWhereNoLockCanBeMade) {
    TempDir dir;
    const auto file = dir / "x.lock";
    {
        const LockFile first(file, 0ms);
        ASSERT_TRUE(first.held());
        EXPECT_FALSE(first.held_by_another());
        const LockFile second(file, 20ms);
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.held_by_another());
    }
    const LockFile after(file, 0ms);
    EXPECT_TRUE(after.held());

    const LockFile nowhere(dir / "no-such-folder" / "x.lock", 20ms);
    EXPECT_FALSE(nowhere.held());
    EXPECT_FALSE(nowhere.held_by_another());
}

#ifndef _WIN32
TEST(LockFile, TheHoldersNoteIsReadByOthers) {
    TempDir dir;
    const auto file = dir / "x.lock";
    LockFile first(file, 0ms);
    ASSERT_TRUE(first.write_note("12345"));
    ASSERT_TRUE(first.write_note("678"));  // replaced, not appended to
    EXPECT_EQ(LockFile::read_note(file), "678");
    const LockFile second(file, 0ms);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(LockFile::read_note(dir / "missing.lock"), std::nullopt);
}
#endif

}  // namespace
}  // namespace orvel
