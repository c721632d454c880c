/*
 * Writes through DiagnosticLog to real files under a TempDir and reads them back byte for byte.
 * The tests cover the form of a single entry, rotation while several threads share one log, and a
 * path whose folder does not exist.
 */
#include "files/diagnostic_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace orvel {
namespace {

using orvel::testing::TempDir;

// Binary mode keeps the size equal to the bytes on disk. A file that cannot be opened reads as
// empty text.
std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DiagnosticLog, LinesAreStampedAndKeptOnOneLineEach) {
    TempDir dir;
    DiagnosticLog log(dir / "orvel-client.log");
    log.write("GET /api/catalog: no response\r\n(forged line)");
    const std::string text = read_all(dir / "orvel-client.log");
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    // "2026-12-15 06:01:02.345Z GET …"
    EXPECT_EQ(text.substr(4, 1), "-");
    // The date, a space and the time fill offsets 0 to 18 and ".345" fills 19 to 22, which puts Z
    // at 23.
    EXPECT_EQ(text.substr(23, 2), "Z ");
    EXPECT_NE(text.find("GET /api/catalog: no response  (forged line)"), std::string::npos) << text;
}

TEST(DiagnosticLog, RotatesSoBothGenerationsStayUnderTheLimit) {
    TempDir dir;
    const auto file = dir / "orvel-client.log";
    constexpr std::uintmax_t limit = 4096;
    DiagnosticLog log(file, limit);
    // Four threads at once: no line is torn or lost to a rotation.
    std::vector<std::thread> writers;
    // The 400 entries are 41 or 42 bytes each, 16760 in all, so the 4096-byte limit forces several
    // rotations and the two files left hold only the latest entries.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&log, t] {
            for (int i = 0; i < 100; ++i) log.write("writer " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& w : writers) w.join();

    const std::string newest = read_all(file);
    const std::string older = read_all(rotated_log(file));
    EXPECT_LE(newest.size(), limit);
    EXPECT_LE(older.size(), limit);
    EXPECT_GT(older.size(), limit / 2);  // the older generation was full when it was put aside
    for (const std::string& text : {newest, older}) {
        std::istringstream lines(text);
        // The space before "writer" is the one put after the stamp, so a line that lost its stamp
        // fails here.
        for (std::string line; std::getline(lines, line);) EXPECT_NE(line.find(" writer "), std::string::npos) << line;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "orvel-client.log.2"));
}

TEST(DiagnosticLog, AFolderThatCannotBeWrittenIsSkipped) {
    TempDir dir;
    DiagnosticLog log(dir / "no-such-folder" / "orvel-client.log");
    log.write("GET /: no response");  // neither throws nor creates the folder
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

}  // namespace
}  // namespace orvel
