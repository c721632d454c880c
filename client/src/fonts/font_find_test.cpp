/*
 * Checks the font search on real folder trees in temporary folders and its name ranking on plain
 * strings. One table drives most of the search tests: each row is built on disk, passed to
 * find_font_in and compared with the path it should return. The remaining tests cover ties between
 * equal matches, the keyword index and weight given to a name, the root list with and without a
 * home directory, and names that are not valid UTF-8. No font is ever parsed, since the search
 * judges names and file types only.
 */
#include "fonts/font_find.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "temp_dir.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// A folder tree to build, the search inputs, and the expected answer. Every path is relative to a
// fresh temporary folder; a link target is relative to that folder too.
struct TreeCase {
    const char* title;
    // Parent folders are created as needed, so only folders that must exist without a file in them
    // go into dirs.
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    std::vector<std::pair<std::string, std::string>> links;  // link -> target
    // Tried in order before any root. In the first row c/missing.ttc does not exist and c/dir.ttc
    // and c/dirlink.ttc lead to a folder, so c/filelink.ttc is the first regular file, whatever
    // its name.
    std::vector<std::string> candidates;
    std::vector<std::string> roots;
    // The path as the search spells it, with links left unresolved; nullopt when nothing may be
    // found.
    std::optional<std::string> expected;
};

// Depth counts from the root as level 0: in r/a/b/c/d the folder d is level 4 and still listed,
// while e below it would be level 5. In the Debian row all files sit in level 2 folders, so
// keywords decide: Noto Sans CJK has index 0, Noto Serif CJK 1, zenhei 7, Droid 8 and plain cjk 9;
// the regular cut then beats the bold one.
std::vector<TreeCase> tree_cases() {
    return {
        {"an existing candidate wins before any walk",
         {"c/anything.bin", "r/NotoSansCJK-Regular.ttc"},
         {"c/dir.ttc"},
         {{"c/dirlink.ttc", "c/dir.ttc"}, {"c/filelink.ttc", "c/anything.bin"}},
         {"c/missing.ttc", "c/dir.ttc", "c/dirlink.ttc", "c/filelink.ttc", "c/anything.bin"},
         {"r"},
         "c/filelink.ttc"},
        {"without candidates the walk finds a Noto CJK collection",
         {"r/NotoSansCJK-Regular.ttc"}, {}, {}, {"c/missing.ttc"}, {"r"}, "r/NotoSansCJK-Regular.ttc"},
        {"dashes are dropped before matching", {"r/wqy-microhei.ttc"}, {}, {}, {}, {"r"}, "r/wqy-microhei.ttc"},
        {"a keyword inside a longer name", {"r/DroidSansFallbackFull.ttf"}, {}, {}, {}, {"r"},
         "r/DroidSansFallbackFull.ttf"},
        {"ending and keyword in capitals", {"r/my_CJK_font.OTF"}, {}, {}, {}, {"r"}, "r/my_CJK_font.OTF"},
        {"wrong ending or no keyword", {"r/NotoSansCJK-Regular.ttc.bak", "r/NotoSans-Regular.ttf"}, {}, {}, {},
         {"r"}, std::nullopt},
        {"four levels below the root is still walked", {"r/a/b/c/d/wqy-zenhei.ttc"}, {}, {}, {}, {"r"},
         "r/a/b/c/d/wqy-zenhei.ttc"},
        {"five levels below the root is not", {"r/a/b/c/d/e/wqy-zenhei.ttc"}, {}, {}, {}, {"r"}, std::nullopt},
        {"files of a folder come before its subfolders",
         {"r/0/NotoSansCJK-Regular.ttc", "r/zz/SourceHanSans.otf", "r/m-cjk.ttf"}, {}, {}, {}, {"r"},
         "r/m-cjk.ttf"},
        {"a match at a shallower level wins whichever subfolder is listed first",
         {"r/a/b/c/NotoSansCJK-Regular.ttc", "r/z/any-cjk.ttf"}, {}, {}, {}, {"r"}, "r/z/any-cjk.ttf"},
        // The layout Debian's font packages give: all of them two levels below the root.
        {"at one level the earliest keyword wins, wherever it is listed",
         {"r/truetype/droid/DroidSansFallbackFull.ttf", "r/truetype/wqy/wqy-zenhei.ttc",
          "r/truetype/arphic/uming-cjk.ttc", "r/opentype/noto/NotoSerifCJK-Regular.ttc",
          "r/opentype/noto/NotoSansCJK-Regular.ttc", "r/opentype/noto/NotoSansCJK-Bold.ttc"},
         {}, {}, {}, {"r"}, "r/opentype/noto/NotoSansCJK-Regular.ttc"},
        {"then a regular weight",
         {"r/NotoSansCJK-Black.ttc", "r/NotoSansCJK-Bold.ttc", "r/NotoSansCJK-DemiLight.ttc",
          "r/NotoSansCJK-Light.ttc", "r/NotoSansCJK-Medium.ttc", "r/NotoSansCJK-Thin.ttc",
          "r/NotoSansCJK-Regular.ttc", "r/NotoSansCJKsc-SemiBold.otf"},
         {}, {}, {}, {"r"}, "r/NotoSansCJK-Regular.ttc"},
        {"a heavier cut is still taken when it is the only one",
         {"r/wqy-zenhei.ttc", "r/NotoSansCJK-Bold.ttc"}, {}, {}, {}, {"r"}, "r/NotoSansCJK-Bold.ttc"},
        {"a link to a folder is not entered", {"elsewhere/NotoSansCJK-Regular.ttc"}, {}, {{"r/link", "elsewhere"}},
         {}, {"r"}, std::nullopt},
        {"a link named like a font is taken as a file", {"elsewhere/plain.bin"}, {},
         {{"r/NotoSansSC-Regular.otf", "elsewhere/plain.bin"}}, {}, {"r"}, "r/NotoSansSC-Regular.otf"},
        {"even a link to a folder, when named like a font", {}, {"elsewhere"}, {{"r/cjk.ttf", "elsewhere"}}, {},
         {"r"}, "r/cjk.ttf"},
        {"a folder named like a font is not an answer", {}, {"r/NotoSansCJK-Regular.ttc"}, {}, {}, {"r"},
         std::nullopt},
        {"an earlier root wins over a shallower match in a later one",
         {"r1/a/b/NotoSerifCJK-Regular.ttc", "r2/NotoSansCJK-Regular.ttc"}, {}, {}, {}, {"missing", "r1", "r2"},
         "r1/a/b/NotoSerifCJK-Regular.ttc"},
        {"a name that is not UTF-8 is skipped", {"r/\xff" "NotoSansCJK.ttc"}, {}, {}, {}, {"r"}, std::nullopt},
        {"non-ASCII letters are dropped", {"r/wqy微米micro黑hei.ttc"}, {}, {}, {}, {"r"}, "r/wqy微米micro黑hei.ttc"},
        {"full-width letters do not spell a keyword", {"r/ＣＪＫ.ttf"}, {}, {}, {}, {"r"}, std::nullopt},
        // Full case mapping turns the Kelvin sign into an ASCII k.
        {"the Kelvin sign lower-cases to k", {"r/DroidSansFallbac\u212A.ttf"}, {}, {}, {}, {"r"},
         "r/DroidSansFallbac\u212A.ttf"},
    };
}

TEST(FontFind, WalksDirectoryTrees) {
    for (const TreeCase& c : tree_cases()) {
        SCOPED_TRACE(c.title);
#ifdef _WIN32
        // Windows lets only administrators make symbolic links, and its file names are UTF-16, so a
        // byte string that is not UTF-8 cannot name a file there.
        const auto not_utf8 = [](const std::string& name) { return name.find('\xff') != std::string::npos; };
        if (!c.links.empty() || std::any_of(c.files.begin(), c.files.end(), not_utf8)) continue;
#endif
        // Made anew for every row, because nearly all rows search a root called r and a match left
        // by an earlier row could win over the expected file.
        testing::TempDir tmp;
        // Inputs and expected answers all go through this one mapping, so the paths compared at
        // the end are built from the same base.
        const auto at = [&](const std::string& rel) {
#ifdef _WIN32
            // The table's names are UTF-8; a narrow path on Windows would be read in the ANSI code page.
            return tmp.path() / fs::path(std::u8string(rel.begin(), rel.end()));
#else
            return tmp.path() / rel;
#endif
        };
        for (const auto& dir : c.dirs) fs::create_directories(at(dir));
        for (const auto& file : c.files) {
            fs::create_directories(at(file).parent_path());
            // The content is irrelevant: a candidate only has to be a regular file, and the walk
            // looks at names and entry types without opening anything.
            testing::TempDir::write(at(file), "not really a font");
        }
        for (const auto& [link, target] : c.links) {
            // Needed when a row puts nothing but a link in a folder: for r/cjk.ttf no file creates
            // r, and create_symlink would throw.
            fs::create_directories(at(link).parent_path());
            fs::create_symlink(at(target), at(link));
        }
        std::vector<std::string> candidates;
        for (const auto& candidate : c.candidates) candidates.push_back(at(candidate).string());
        std::vector<fs::path> roots;
        for (const auto& root : c.roots) roots.push_back(at(root));

        const auto found = find_font_in(candidates, roots);
        if (c.expected)
            EXPECT_EQ(found, std::optional<fs::path>(at(*c.expected)));
        else
            EXPECT_EQ(found, std::nullopt);
    }
}

// All five names contain only the last keyword, cjk, and no weight word, so they rank equal. The
// walk replaces its best match only for a strictly better one, which leaves the first listed.
TEST(FontFind, EqualMatchesFallBackToTheListingOrder) {
    testing::TempDir tmp;
    const std::vector<std::string> names = {"a-cjk.ttf", "b-cjk.ttf", "c-cjk.otf", "d-cjk.ttc", "e-cjk.ttf"};
    for (const auto& name : names) testing::TempDir::write(tmp / name, "x");
    // Same keyword but not a regular weight, so it must lose even when the file system lists it
    // first.
    testing::TempDir::write(tmp / "f-cjk-bold.ttf", "x");
    std::optional<fs::path> first_listed;
    // Listing order depends on the file system, so the expected file is read from the folder
    // itself instead of being assumed to be a-cjk.ttf.
    for (const auto& entry : fs::directory_iterator(tmp.path()))
        if (!first_listed && entry.path().filename() != "f-cjk-bold.ttf") first_listed = entry.path();
    EXPECT_EQ(find_font_in({}, {tmp.path()}), first_listed);
}

TEST(FontFind, RanksNamesByKeywordThenWeight) {
    const struct {
        const char* name;
        // Position in kKeywords, lowest match first; inserting or reordering keywords there shifts
        // these numbers. NotoSansCJK contains both entry 0 and entry 9 (cjk) and must report 0.
        std::size_t keyword;
        // False once a weight word occurs anywhere in the name, so ExtraLight counts through
        // "light"; Book is not such a word and stays regular.
        bool regular;
    } cases[] = {
        {"NotoSansCJK-Regular.ttc", 0, true},  {"NotoSansCJK-Bold.ttc", 0, false},
        {"NotoSerifCJK-Light.ttc", 1, false},  {"NotoSansSC-Medium.otf", 2, false},
        {"SourceHanSansSC-ExtraLight.otf", 4, false}, {"wqy-microhei.ttc", 6, true},
        {"wqy-zenhei.ttc", 7, true},           {"DroidSansFallbackFull.ttf", 8, true},
        {"my-CJK-Black.ttf", 9, false},        {"cjk-thin.ttf", 9, false},
        {"cjk-Heavy.otf", 9, false},           {"cjk-Book.otf", 9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto match = match_font_name(c.name);
        // An ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(match->keyword, c.keyword);
        EXPECT_EQ(match->regular_weight, c.regular);
    }
    EXPECT_FALSE(match_font_name("NotoSans-Regular.ttf").has_value());
}

// The order matters as much as the content: find_font_in stops at the first root with a match, so
// the system folders take precedence over the home folders. Comparing whole vectors checks both.
TEST(FontFind, HomeAddsTwoRootsOnlyWhenSet) {
    const std::vector<fs::path> fixed = {"/usr/share/fonts", "/usr/local/share/fonts", "/run/host/fonts"};
    EXPECT_EQ(font_search_roots(std::nullopt), fixed);

    auto with_home = fixed;
    with_home.push_back("/home/u/.fonts");
    with_home.push_back("/home/u/.local/share/fonts");
    EXPECT_EQ(font_search_roots("/home/u"), with_home);

    // The value is used as it stands, relative or not.
    const auto relative = font_search_roots("not/absolute");
    // Must hold before indexes 3 and 4 are read.
    ASSERT_EQ(relative.size(), 5u);
    EXPECT_EQ(relative[3], fs::path("not/absolute/.fonts"));
    EXPECT_EQ(relative[4], fs::path("not/absolute/.local/share/fonts"));
}

// Each name has the cjk keyword and a .ttf ending, so only the decoder can turn it down. C0 AF
// decodes to 0x2F, below the two-byte minimum 0x80; ED A0 80 gives the surrogate 0xD800; E4 B8 is
// followed by a dot instead of a third byte; F4 90 80 80 gives 0x110000, above 0x10FFFF.
TEST(FontFind, RejectsMalformedUtf8Names) {
    // Overlong, surrogate, truncated and out-of-range sequences are not Unicode names.
    for (const char* name : {"cjk\xc0\xaf.ttf", "cjk\xed\xa0\x80.ttf", "cjk\xe4\xb8.ttf", "cjk\xf4\x90\x80\x80.ttf"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(is_cjk_font_name(name));
    }
    // The truncated name with its third byte restored: it decodes to U+4E2D, which is dropped,
    // leaving "cjkttf" to match.
    EXPECT_TRUE(is_cjk_font_name("cjk\xe4\xb8\xad.ttf"));
}

}  // namespace
}  // namespace orvel
