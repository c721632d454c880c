/*
 * Checks the settings file and the account file against real files in temporary folders: the exact
 * bytes written, which contents are accepted on reading, and what a save or a sign-out leaves
 * behind. Most tests plant or save a file, then compare the loaded value, the raw bytes and the
 * names in the folder, so a stray temporary file shows up as well as a wrong value. Reading is
 * driven by one table of rows that share a folder. Access rights are tested separately for Windows
 * and POSIX. The sign-out test passes its own delete function to delete_account, so that a held
 * file can be played through without a second program.
 */
#include "files/local_files.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <unistd.h>
#endif

#include "config.hpp"
#include "temp_dir.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A std::string, so that the rows of the reading table can give it as the expected address
// wherever the settings file is absent or refused.
const std::string default_server{DEFAULT_SERVER};

// Lists the direct entries of a folder, subfolders included, without going into them. A set makes
// the result independent of the order in which the system hands out entries. A folder that does
// not exist makes the iterator throw, which fails the test.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // u8string() gives UTF-8 on both platforms, while string() on Windows would go through the
        // narrow code page. The characters are copied one by one because char8_t strings do not
        // convert to std::string.
        const std::u8string name = entry.path().filename().u8string();
        names.insert(std::string(name.begin(), name.end()));
    }
    return names;
}


TEST(FilesLocations, PathsJoinTheFileNamesToTheExecutablesFolder) {
    const fs::path dir = base_dir();
    // With an absolute folder, the two paths do not depend on the working directory the program
    // was started from.
    EXPECT_TRUE(dir.is_absolute()) << dir;
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
    EXPECT_EQ(settings_path(), dir / "orvel-client.conf.json");
    EXPECT_EQ(account_path(), dir / "orvel-account.json");
}

TEST(FilesWrittenForm, IsTwoSpacePrettyJsonWithoutFinalLineBreak) {
    // The comparison is on the whole text, so a changed indent, a space lost after the colon or an
    // added line break at the end fails here.
    EXPECT_EQ(settings_text("https://api.example.cn"), "{\n  \"server\": \"https://api.example.cn\"\n}");
    // Spaces are kept, Chinese stays plain UTF-8, quotes, backslashes and controls are escaped.
    EXPECT_EQ(settings_text(" http://例子.中国/接口\"\\\n "),
              "{\n  \"server\": \" http://例子.中国/接口\\\"\\\\\\n \"\n}");

    EXPECT_EQ(account_text({"张三@例子.cn", "tok\"en\\\t\x01", 1700000000123}),
              "{\n"
              "  \"email\": \"张三@例子.cn\",\n"
              "  \"token\": \"tok\\\"en\\\\\\t\\u0001\",\n"
              "  \"ts\": 1700000000123\n"
              "}");
    // Empty strings are still written as members. The number is 2^64 - 1, so a detour through a
    // signed integer or a double would change the digits.
    EXPECT_EQ(account_text({"", "", 18446744073709551615u}),
              "{\n  \"email\": \"\",\n  \"token\": \"\",\n  \"ts\": 18446744073709551615\n}");
}

TEST(FilesWrittenForm, SavedFilesHoldExactlyTheWrittenForm) {
    TempDir dir;
    const auto settings = dir / "orvel-client.conf.json";
    save_server(settings, "https://例子.cn/api");
    const std::string first = TempDir::read(settings);
    EXPECT_EQ(first, "{\n  \"server\": \"https://例子.cn/api\"\n}");
    // Saving the same address again must give the same bytes: nothing in the settings text depends
    // on the time or on what stood there before.
    save_server(settings, "https://例子.cn/api");
    EXPECT_EQ(TempDir::read(settings), first);

    const auto account = dir / "orvel-account.json";
    // The save is bracketed by two clock readings. They are cut to whole milliseconds, so a quick
    // save may give before, ts and after the same value; that is why the checks below allow
    // equality.
    const auto before = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::system_clock::now().time_since_epoch())
                                                       .count());
    const Account saved = save_account(account, "李四@example.com", "abc.def");
    const auto after = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::system_clock::now().time_since_epoch())
                                                      .count());
    EXPECT_EQ(saved.email, "李四@example.com");
    EXPECT_EQ(saved.token, "abc.def");
    EXPECT_GE(saved.ts, before);
    EXPECT_LE(saved.ts, after);
    // The expected text is built from the returned ts, which proves that the returned record and
    // the file carry the same time stamp.
    EXPECT_EQ(TempDir::read(account), "{\n  \"email\": \"李四@example.com\",\n  \"token\": \"abc.def\",\n  \"ts\": " +
                                          std::to_string(saved.ts) + "\n}");
    EXPECT_EQ(load_account(account), saved);
}

// One row of the reading table. A row is judged by one of the two expected fields, chosen by
// account_file; the other is left as {} and not looked at.
struct ReadCase {
    // Goes into SCOPED_TRACE, so a failure names its row.
    const char* what;
    bool account_file;                // else the settings file
    // No file and an empty file are different cases: nullopt leaves the place empty, while ""
    // writes a file of zero bytes.
    std::optional<std::string> text;  // nullopt: no file at all
    std::string server;               // expected address (settings file)
    // nullopt here means that the file must be refused or is absent, which load_account answers in
    // the same way.
    std::optional<Account> account;   // expected record (account file)
};

// A refused settings file yields default_server and a refused account file yields nullopt. Damage
// anywhere counts, even after the closing brace: trailing data or a bad byte there refuses the
// whole text, while white space around the document is fine.
TEST(FilesReading, EveryRuleOfBothFiles) {
    // Put in front of text that is good otherwise; the rows that use it expect a refusal, not a
    // mark that is skipped.
    const std::string bom = "\xEF\xBB\xBF";
    const Account alice{"a@x.cn", "t0k", 42};
    // A missing ts is read as 0 and does not refuse the record, unlike a ts that is present with
    // the wrong type.
    const Account alice_no_ts{"a@x.cn", "t0k", 0};
    // The account rows fix some fine distinctions. An empty token is accepted as long as the email
    // is there, but a missing or null one is not. A ts must be an unsigned integer as written: 1.0
    // and 1e3 are refused although their values are whole, and so is 2^64, one more than the
    // largest value. A repeated top-level key refuses the record, even for an extra member, but
    // inside a nested extra value it does not matter. An array of email, token and optional ts is
    // accepted too, with two or three elements.
    const std::vector<ReadCase> cases = {
        // Settings file.
        {"settings absent", false, std::nullopt, default_server, {}},
        {"settings plain", false, R"({"server":"https://s.cn"})", "https://s.cn", {}},
        {"settings spaces kept", false, R"({"server":"  https://s.cn  "})", "  https://s.cn  ", {}},
        {"settings extra members ignored", false, R"({"a":1,"server":"https://s.cn","z":{"q":[]}})", "https://s.cn",
         {}},
        {"settings surrounding white space", false, " \r\n\t{\"server\":\"x\"}\n\n ", "x", {}},
        {"settings empty server", false, R"({"server":""})", default_server, {}},
        {"settings numeric server", false, R"({"server":5})", default_server, {}},
        {"settings null server", false, R"({"server":null})", default_server, {}},
        {"settings no server", false, R"({"Server":"x"})", default_server, {}},
        {"settings array", false, R"(["x"])", default_server, {}},
        {"settings bare string", false, R"("x")", default_server, {}},
        {"settings empty file", false, "", default_server, {}},
        {"settings with BOM", false, bom + R"({"server":"x"})", default_server, {}},
        {"settings invalid UTF-8 in value", false, "{\"server\":\"x\xFF\"}", default_server, {}},
        {"settings overlong UTF-8", false, "{\"server\":\"\xC0\xAF\"}", default_server, {}},
        {"settings invalid UTF-8 after document", false, "{\"server\":\"x\"} \xFF", default_server, {}},
        {"settings trailing data", false, R"({"server":"x"} x)", default_server, {}},
        {"settings second document", false, R"({"server":"x"}{})", default_server, {}},
        {"settings truncated", false, R"({"server":"x")", default_server, {}},
        {"settings comment", false, "// c\n{\"server\":\"x\"}", default_server, {}},
        {"settings escaped Chinese", false, R"({"server":"\u4f8b"})", "例", {}},
        // Account file.
        {"account absent", true, std::nullopt, {}, std::nullopt},
        {"account full", true, R"({"email":"a@x.cn","token":"t0k","ts":42})", {}, alice},
        {"account any key order", true, R"({"ts":42,"token":"t0k","email":"a@x.cn"})", {}, alice},
        {"account without ts", true, R"({"email":"a@x.cn","token":"t0k"})", {}, alice_no_ts},
        {"account empty token", true, R"({"email":"a@x.cn","token":""})", {}, Account{"a@x.cn", "", 0}},
        {"account largest ts", true, R"({"email":"a@x.cn","token":"t0k","ts":18446744073709551615})", {},
         Account{"a@x.cn", "t0k", 18446744073709551615u}},
        {"account ts beyond 64 bits", true, R"({"email":"a@x.cn","token":"t0k","ts":18446744073709551616})", {},
         std::nullopt},
        {"account extra members", true, R"({"email":"a@x.cn","extra":[1,{"x":null}],"token":"t0k","ts":42})", {},
         alice},
        {"account ts negative", true, R"({"email":"a@x.cn","token":"t0k","ts":-1})", {}, std::nullopt},
        {"account ts fractional", true, R"({"email":"a@x.cn","token":"t0k","ts":1.5})", {}, std::nullopt},
        {"account ts whole float", true, R"({"email":"a@x.cn","token":"t0k","ts":1.0})", {}, std::nullopt},
        {"account ts exponent", true, R"({"email":"a@x.cn","token":"t0k","ts":1e3})", {}, std::nullopt},
        {"account ts string", true, R"({"email":"a@x.cn","token":"t0k","ts":"42"})", {}, std::nullopt},
        {"account ts null", true, R"({"email":"a@x.cn","token":"t0k","ts":null})", {}, std::nullopt},
        {"account email missing", true, R"({"token":"t0k","ts":42})", {}, std::nullopt},
        {"account token missing", true, R"({"email":"a@x.cn","ts":42})", {}, std::nullopt},
        {"account token null", true, R"({"email":"a@x.cn","token":null})", {}, std::nullopt},
        {"account email number", true, R"({"email":7,"token":"t0k"})", {}, std::nullopt},
        {"account keys are case-sensitive", true, R"({"Email":"a@x.cn","token":"t0k"})", {}, std::nullopt},
        {"account duplicate email", true, R"({"email":"a@x.cn","token":"t0k","email":"b@x.cn"})", {}, std::nullopt},
        {"account duplicate ts", true, R"({"email":"a@x.cn","token":"t0k","ts":1,"ts":42})", {}, std::nullopt},
        {"account duplicate extra member", true, R"({"email":"a@x.cn","token":"t0k","x":1,"x":2})", {}, std::nullopt},
        {"account repeated key in nested extra", true, R"({"email":"a@x.cn","token":"t0k","x":{"k":1,"k":2}})", {},
         alice_no_ts},
        {"account array with ts", true, R"(["a@x.cn","t0k",42])", {}, alice},
        {"account array without ts", true, R"(["a@x.cn","t0k"])", {}, alice_no_ts},
        {"account array too short", true, R"(["a@x.cn"])", {}, std::nullopt},
        {"account array too long", true, R"(["a@x.cn","t0k",42,1])", {}, std::nullopt},
        {"account array ts fractional", true, R"(["a@x.cn","t0k",4.2])", {}, std::nullopt},
        {"account array ts null", true, R"(["a@x.cn","t0k",null])", {}, std::nullopt},
        {"account array wrong types", true, R"([1,"t0k"])", {}, std::nullopt},
        {"account with BOM", true, bom + R"({"email":"a@x.cn","token":"t0k"})", {}, std::nullopt},
        {"account invalid UTF-8", true, "{\"email\":\"a\xE4\xB8\",\"token\":\"t0k\"}", {}, std::nullopt},
        {"account encoded surrogate", true, "{\"email\":\"\xED\xA0\x80\",\"token\":\"t0k\"}", {}, std::nullopt},
        {"account trailing data", true, R"({"email":"a@x.cn","token":"t0k"},)", {}, std::nullopt},
        {"account trailing white space", true, "{\"email\":\"a@x.cn\",\"token\":\"t0k\"}\r\n", {}, alice_no_ts},
        {"account null document", true, "null", {}, std::nullopt},
        {"account Chinese", true, R"({"email":"王五@例子.cn","token":"令牌"})", {}, Account{"王五@例子.cn", "令牌", 0}},
    };

    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / (c.account_file ? "orvel-account.json" : "orvel-client.conf.json");
        // The rows reuse two file names in one folder, so the file of an earlier row must go
        // first, or the "absent" rows would read it. Removing a file that is not there is no
        // error, which the first row relies on.
        std::filesystem::remove(file);
        if (c.text) TempDir::write(file, *c.text);
        if (c.account_file) {
            EXPECT_EQ(load_account(file), c.account);
        } else {
            EXPECT_EQ(load_server(file), c.server);
        }
        // Reading never touches the file.
        EXPECT_EQ(fs::exists(file), c.text.has_value());
        if (c.text) {
            // This holds for refused text too: a damaged file must not be overwritten with the
            // defaults that were answered in its place.
            EXPECT_EQ(TempDir::read(file), *c.text);
        }
    }
}

// Goes through the text functions alone, without a disk. The values are those a writer and a
// reader could disagree on: quotes, a backslash, control characters, spaces at both ends and the
// largest ts.
TEST(FilesReading, WrittenFormReadsBack) {
    const Account account{"张三@例子.cn", "tok\"en\\\x01", 18446744073709551615u};
    EXPECT_EQ(parse_account(account_text(account)), account);
    EXPECT_EQ(parse_server(settings_text(" 地址\t\"x\" ")), " 地址\t\"x\" ");
}

TEST(FilesWriting, ExtraSettingsMembersAreDroppedOnSave) {
    TempDir dir;
    const auto file = dir / "orvel-client.conf.json";
    // Reading ignores the extra member, but a save writes the text anew from the address alone and
    // does not merge it into the old document, so "theme" is gone afterwards.
    TempDir::write(file, R"({"server":"old","theme":"dark"})");
    save_server(file, "new");
    EXPECT_EQ(TempDir::read(file), "{\n  \"server\": \"new\"\n}");
}

#ifdef _WIN32
// For buffers that Windows allocates and the caller must release with LocalFree, such as SID texts
// and security descriptors. Taking void* lets one deleter serve unique_ptr<char> and
// unique_ptr<void>.
struct LocalFreeDeleter {
    void operator()(void* p) const { LocalFree(p); }
};

// The SID of the user this process runs as, as text ("S-1-5-21-...").
std::string current_user_sid() {
    HANDLE token = nullptr;
    // Each failure in this function gives an empty string, which the caller has to check for.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // This first call is expected to fail; it is made to learn the size. The size varies because
    // the SID is stored behind the TOKEN_USER structure in the same buffer.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool ok = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    // Closed before the result is looked at, so that the failing path releases the token as well.
    CloseHandle(token);
    if (!ok) return {};
    LPSTR text = nullptr;
    // User.Sid points into the `user` buffer, so the vector has to stay alive up to this call.
    if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) return {};
    std::unique_ptr<char, LocalFreeDeleter> hold(text);
    // The returned std::string is built from the buffer before `hold` goes out of scope and frees
    // it.
    return text;
}

// What the test needs to know of a file's DACL, in plain values that outlive the security
// descriptor. If the descriptor cannot be read, it stays unprotected and without entries, which
// the account test does not accept.
struct AccessList {
    // Set when the DACL is cut off from the entries that the parent folder would hand down.
    bool protected_from_inheritance = false;
    // One entry per ACE: type, whether it was inherited, the SID it names, its access mask.
    struct Entry {
        int type = -1;
        bool inherited = false;
        // Filled for plain allow and deny entries; for other ACE types the SID stays empty and the
        // mask 0.
        std::string sid;
        ACCESS_MASK mask = 0;
    };
    std::vector<Entry> entries;
};

AccessList read_access_list(const fs::path& file) {
    AccessList list;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return list;
    // `dacl` points into the descriptor and is not freed by itself. The descriptor must therefore
    // live until the loop over the entries is done.
    std::unique_ptr<void, LocalFreeDeleter> hold(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(descriptor, &control, &revision))
        list.protected_from_inheritance = (control & SE_DACL_PROTECTED) != 0;
    // A null DACL means that no access control is set, not that the list is empty. It gives no
    // entries here, so the check for exactly one entry fails on it.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
        AccessList::Entry entry;
        entry.type = header->AceType;
        entry.inherited = (header->AceFlags & INHERITED_ACE) != 0;
        // Allow and deny entries have the same layout of header, mask and SID, so one cast serves
        // both.
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
            auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
            entry.mask = ace->Mask;
            LPSTR text = nullptr;
            // SidStart is the first part of a SID stored inline at the end of the entry, so its
            // address is the address of the SID.
            if (ConvertSidToStringSidA(&ace->SidStart, &text)) {
                std::unique_ptr<char, LocalFreeDeleter> keep(text);
                entry.sid = text;
            }
        }
        list.entries.push_back(entry);
    }
    return list;
}

// The access list is set when the file is created, so no moment exists in which the token could be
// read by another account. A file left with a wider list is replaced by one with the narrow list.
TEST(FilesWriting, AccountFileGrantsTheCurrentUserAlone) {
    // Wine neither keeps the protected flag nor the exact entries a program sets, so only a real
    // Windows can answer this test.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "Wine does not keep access lists faithfully";
    TempDir dir;
    const std::string me = current_user_sid();
    // An empty text would also equal the sid of an entry whose SID could not be read, so the test
    // must not go on with it.
    ASSERT_FALSE(me.empty());
    const auto fresh = dir / "fresh.json";
    const auto older = dir / "orvel-account.json";
    TempDir::write(older, R"({"email":"old@x.cn","token":"old"})");
    // The first file does not exist yet and is created by the save; the second already stands
    // there with other content and has to end up with the same narrow list.
    for (const auto& file : {fresh, older}) {
        SCOPED_TRACE(file.string());
        save_account(file, "a@x.cn", "secret");
        const AccessList list = read_access_list(file);
        EXPECT_TRUE(list.protected_from_inheritance);
        // An ASSERT, because the lines below index the first entry.
        ASSERT_EQ(list.entries.size(), 1u);
        EXPECT_EQ(list.entries[0].type, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_FALSE(list.entries[0].inherited);
        EXPECT_EQ(list.entries[0].sid, me);
        // Masked first, so the entry must have all bits of FILE_ALL_ACCESS, while further bits
        // would not fail the test.
        EXPECT_EQ(list.entries[0].mask & FILE_ALL_ACCESS, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
        EXPECT_EQ(load_account(file)->token, "secret");
    }
    // The settings file keeps what the folder hands down.
    const auto settings = dir / "orvel-client.conf.json";
    save_server(settings, "https://s.cn");
    EXPECT_FALSE(read_access_list(settings).protected_from_inheritance);
}
#else
// Keeps the nine read, write and execute bits and drops set-user-ID, set-group-ID and sticky, so
// that the result compares directly with owner_rw.
fs::perms access_bits(const fs::path& file) { return fs::status(file).permissions() & fs::perms::all; }

// Mode 0600.
constexpr fs::perms owner_rw = fs::perms::owner_read | fs::perms::owner_write;

TEST(FilesWriting, AccountFileIsOwnerOnly) {
    TempDir dir;
    const auto fresh = dir / "fresh.json";
    save_account(fresh, "a@x.cn", "secret");
    EXPECT_EQ(access_bits(fresh), owner_rw);

    // An account file left by an older build with wider permissions is narrowed by the next save.
    const auto older = dir / "orvel-account.json";
    TempDir::write(older, R"({"email":"old@x.cn","token":"old"})");
    // Mode 0644: readable by the group and by others.
    fs::permissions(older, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    // Makes sure that the wider mode really took effect; otherwise the check after the save would
    // prove nothing.
    ASSERT_EQ(access_bits(older), owner_rw | fs::perms::group_read | fs::perms::others_read);
    save_account(older, "a@x.cn", "secret");
    EXPECT_EQ(access_bits(older), owner_rw);
    EXPECT_EQ(load_account(older)->token, "secret");
}

#endif

TEST(FilesWriting, LeavesNoTemporaryFilesBehind) {
    TempDir dir;
    const auto settings = dir / "orvel-client.conf.json";
    const auto account = dir / "orvel-account.json";
    // The first round creates both files and the next two replace them, so both ways of saving are
    // covered. The values of the last round, i = 2, are the ones expected below.
    for (int i = 0; i < 3; ++i) {
        save_server(settings, "https://s" + std::to_string(i) + ".cn");
        save_account(account, "a@x.cn", "t" + std::to_string(i));
    }
    // Comparing the whole set, not just looking for the two names, is what reveals a leftover
    // temporary file.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"orvel-client.conf.json", "orvel-account.json"}));
    EXPECT_EQ(load_server(settings), "https://s2.cn");
    EXPECT_EQ(load_account(account)->token, "t2");

    // The final rename fails when a folder stands where the file should go: the temporary file
    // written so far must be removed again, silently.
    const auto blocked = dir / "blocked";
    fs::create_directory(blocked);
    // A save that cannot reach the disk still returns the record with the given email and token,
    // so the caller can go on with it.
    const Account returned = save_account(blocked, "b@x.cn", "tok");
    save_server(blocked, "https://s.cn");
    EXPECT_EQ(returned.email, "b@x.cn");
    EXPECT_EQ(returned.token, "tok");
    EXPECT_TRUE(fs::is_directory(blocked));
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"orvel-client.conf.json", "orvel-account.json", "blocked"}));
}

// The settings file, when writable, is still rewritten in place (FilesReadOnlyFolder); the account
// file never is. A read-only mode on a folder stops writes only where POSIX permissions apply (on
// Windows the read-only attribute of a folder does not).
#ifndef _WIN32
TEST(FilesWriting, ReadOnlyFolderKeepsTheOldAccountSilently) {
    TempDir dir;
    const auto settings = dir / "orvel-client.conf.json";
    const auto account = dir / "orvel-account.json";
    // Both files must exist before the folder is closed, since none can be created in it
    // afterwards.
    save_server(settings, "https://old.cn");
    const Account old_account = save_account(account, "old@x.cn", "old");
    const auto old_settings_bytes = TempDir::read(settings);
    const auto old_account_bytes = TempDir::read(account);

    // Mode 0500. Names in the folder can no longer be added, renamed or removed, but files already
    // there can still be opened and written. That difference is why the settings change below
    // while the account does not.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    // A privileged user such as root may write regardless of the mode. The permissions are given
    // back before skipping, so that the folder can be cleaned up.
    if (::access(dir.path().c_str(), W_OK) == 0) {
        fs::permissions(dir.path(), fs::perms::owner_all);
        GTEST_SKIP() << "running with privileges that ignore folder permissions";
    }

    save_server(settings, "https://new.cn");
    const Account returned = save_account(account, "new@x.cn", "new");
    // Read now, because delete_account below rewrites this very file.
    const std::string account_after_save = TempDir::read(account);
    // Signing out cannot remove the file either, but it empties the token where it stands.
    const SignOut signed_out = delete_account(account);

    // Given back before the checks, so that the temporary folder can be removed whatever they
    // find.
    fs::permissions(dir.path(), fs::perms::owner_all);
    // The sign-in still carries its values for this run.
    EXPECT_EQ(returned.email, "new@x.cn");
    EXPECT_EQ(returned.token, "new");
    EXPECT_NE(TempDir::read(settings), old_settings_bytes);
    EXPECT_EQ(account_after_save, old_account_bytes);
    EXPECT_EQ(parse_account(account_after_save), old_account);
    EXPECT_EQ(load_server(settings), "https://new.cn");
    EXPECT_TRUE(signed_out == SignOut::Done);
    EXPECT_EQ(TempDir::read(account), signed_out_account_text());
    EXPECT_FALSE(load_account(account).has_value());
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"orvel-client.conf.json", "orvel-account.json"}));
}

#endif

TEST(FilesWriting, DeleteRemovesTheAccountAndIgnoresAMissingFile) {
    TempDir dir;
    const auto account = dir / "orvel-account.json";
    save_account(account, "a@x.cn", "t");
    ASSERT_TRUE(load_account(account).has_value());
    delete_account(account);
    EXPECT_FALSE(fs::exists(account));
    EXPECT_FALSE(load_account(account).has_value());

    // The first delete has removed the file, so this one finds nothing; the next one does not even
    // find the folder. Neither may throw or leave anything in the temporary folder.
    delete_account(account);
    delete_account(dir / "no-such-folder" / "orvel-account.json");
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// A program holding the account file, put in front of the real delete: every try before it lets go
// answers Held, as Windows answers while a scanner or sync client has the file open. The real
// hold is tested under Windows (atomic_replace_test.cpp).
struct SignOutCase {
    std::chrono::milliseconds hold;
    // The retry time handed to delete_account.
    std::chrono::milliseconds retry_for;
    // Whether the file is expected to be gone afterwards. When false, it must still be there with
    // the signed-out text in it.
    bool deleted;
};

TEST(FilesSignOut, AHeldDeleteIsRetriedAndWhatCannotGoKeepsNoToken) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    // Three outcomes: a hold of 300 ms that ends within the retry time, one of 5000 ms that
    // outlasts it, and a retry time of 0 ms, where delete_account must fall back to emptying the
    // file without waiting.
    for (const SignOutCase c : {SignOutCase{300ms, REPLACE_RETRY_FOR, true}, SignOutCase{5000ms, REPLACE_RETRY_FOR, false},
                                SignOutCase{5000ms, 0ms, false}}) {
        SCOPED_TRACE("held for " + std::to_string(c.hold.count()) + " ms, retried for " +
                     std::to_string(c.retry_for.count()) + " ms");
        TempDir dir;
        const auto account = dir / "orvel-account.json";
        save_account(account, "a@x.cn", "secret-token");
        // A save cut short left a copy of the token.
        TempDir::write(dir / ".orvel-account.json.0123abcd.tmp", "secret-token");
        // A fixed point in time, not a number of tries, so the test does not depend on how often
        // delete_account asks.
        const auto lets_go_at = Clock::now() + c.hold;
        int tries = 0;
        const auto held_delete = [&](const fs::path& file) {
            ++tries;
            // Once the hold is over, the real delete runs, so the file truly disappears and its
            // absence can be checked on disk.
            return Clock::now() < lets_go_at ? FileTry::Held : remove_file_once(file);
        };

        const auto started = Clock::now();
        delete_account(account, c.retry_for, held_delete);
        const auto took = Clock::now() - started;

        EXPECT_FALSE(fs::exists(dir / ".orvel-account.json.0123abcd.tmp"));
        EXPECT_FALSE(load_account(account).has_value()) << "the next start would be signed in";
        if (c.deleted) {
            EXPECT_FALSE(fs::exists(account));
            EXPECT_GE(took, c.hold);
            // More than two tries show that the delete is repeated during the hold, not tried once
            // more after a single long wait.
            EXPECT_GT(tries, 2);
        } else {
            EXPECT_EQ(TempDir::read(account), signed_out_account_text());
            // Checks the raw bytes: the token must be gone from the file itself, not just be
            // refused on reading.
            EXPECT_EQ(TempDir::read(account).find("secret-token"), std::string::npos);
            EXPECT_GE(took, c.retry_for);
            // Giving up must not take much longer than the retry time. The extra second leaves
            // room for a slow machine; with 0 ms the whole sign-out has to finish within it.
            EXPECT_LT(took, c.retry_for + 1000ms);
        }
        // No entry is left when the file was deleted, and one when it was emptied in place.
        EXPECT_LE(names_in(dir.path()).size(), 1u) << "a temporary file was left behind";
    }
}

// The emptied file is not a sign-in whichever way it is read.
TEST(FilesSignOut, TheSignedOutRecordHasAnEmptyTokenAndReadsAsSignedOut) {
    EXPECT_EQ(signed_out_account_text(), "{\n  \"token\": \"\"\n}");
    // What refuses this record is the missing email. With an email, an empty token is read as a
    // valid record, as the row "account empty token" shows, so adding an email to this text would
    // change its meaning.
    EXPECT_FALSE(parse_account(signed_out_account_text()).has_value());
}

// Folders named in any script: a user's download folder is often not ASCII. The file names are
// built from UTF-8 (u8 literals), never through the narrow code page.
TEST(FilesWriting, FolderWithChineseAndSpacesReadsWritesAndDeletes) {
    TempDir dir;
    const fs::path folder = dir.path() / fs::path(u8"用户") / fs::path(u8"下载") / fs::path(u8"橙子 商店");
    fs::create_directories(folder);
    for (const fs::path& name : {fs::path(u8"orvel-account.json"), fs::path(u8"账号 文件.json")}) {
        // SCOPED_TRACE cannot print char8_t, so the UTF-8 bytes are passed on as plain chars.
        SCOPED_TRACE(reinterpret_cast<const char*>(name.u8string().c_str()));
        const fs::path settings = folder / fs::path(u8"设置.conf.json");
        const fs::path account = folder / name;
        save_server(settings, "https://例子.中国");
        EXPECT_EQ(load_server(settings), "https://例子.中国");
        save_account(account, "张三@例子.cn", "令牌");
        // An ASSERT, because the next line dereferences the result.
        ASSERT_TRUE(load_account(account).has_value());
        EXPECT_EQ(load_account(account)->token, "令牌");
        EXPECT_EQ(names_in(folder).size(), 2u);  // no temporary file left behind
        delete_account(account);
        EXPECT_FALSE(fs::exists(account));
        // Leaves the folder empty for the second round, where the count of two names and the final
        // is_empty check rely on it.
        fs::remove(settings);
    }
    EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace orvel
