#include "files/local_files.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config.hpp"
#include "files/atomic_replace.hpp"
#include "files/file_handle.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif
#endif

namespace orvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---------------------------------------------------------------------------------------------
// Reading

std::optional<std::string> read_whole_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. Checked over the whole
// text up front so the rule does not depend on where the JSON parser happens to look.
bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) lo = 0xA0;  // overlong
            if (c == 0xED) hi = 0x9F;  // UTF-16 surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) lo = 0x90;  // overlong
            if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (end - p <= extra) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int i = 2; i <= extra; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        p += extra + 1;
    }
    return true;
}

struct ParsedDocument {
    json value;
    bool duplicate_top_level_key = false;
};

// One JSON document with nothing but white space after it. The parser would silently skip a
// byte-order mark, so it is refused here first.
std::optional<ParsedDocument> parse_document(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    if (!is_valid_utf8(text)) return std::nullopt;

    ParsedDocument doc;
    std::unordered_set<std::string> top_level_keys;
    // The DOM keeps only the last of two equal keys, so repeats are caught while parsing.
    // Keys of the outermost object arrive at depth 1.
    json::parser_callback_t watch_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            if (!top_level_keys.insert(parsed.get_ref<const std::string&>()).second)
                doc.duplicate_top_level_key = true;
        }
        return true;
    };
    doc.value = json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false);
    if (doc.value.is_discarded()) return std::nullopt;
    return doc;
}

// `ts`: a non-negative integer that fits in 64 bits. Any float, even 1.0, is refused.
std::optional<std::uint64_t> read_ts(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto signed_value = value.get<std::int64_t>();
        if (signed_value < 0) return std::nullopt;
        return static_cast<std::uint64_t>(signed_value);
    }
    return std::nullopt;
}

std::optional<Account> account_from_object(const json& object) {
    const auto email = object.find("email");
    const auto token = object.find("token");
    if (email == object.end() || !email->is_string()) return std::nullopt;
    if (token == object.end() || !token->is_string()) return std::nullopt;
    Account account{email->get<std::string>(), token->get<std::string>(), 0};
    if (const auto ts = object.find("ts"); ts != object.end()) {
        const auto value = read_ts(*ts);
        if (!value) return std::nullopt;
        account.ts = *value;
    }
    return account;
}

std::optional<Account> account_from_array(const json& array) {
    if (array.size() != 2 && array.size() != 3) return std::nullopt;
    if (!array[0].is_string() || !array[1].is_string()) return std::nullopt;
    Account account{array[0].get<std::string>(), array[1].get<std::string>(), 0};
    if (array.size() == 3) {
        const auto value = read_ts(array[2]);
        if (!value) return std::nullopt;
        account.ts = *value;
    }
    return account;
}

// ---------------------------------------------------------------------------------------------
// Writing

// Strings that are not valid UTF-8 are written with U+FFFD in place of the bad bytes rather than
// failing the whole write: the file must stay readable.
std::string pretty(const json& value) {
    return value.dump(2, ' ', false, json::error_handler_t::replace);
}

enum class FileAccess { Default, OwnerOnly };

// Permissions for a file about to replace another.
struct NewFileMode {
    FileAccess access = FileAccess::Default;
    std::optional<fs::perms> keep;  // the replaced file's permissions (POSIX; Default access only)
};

enum class TempWrite { Written, NameTaken, NotCreated, WriteFailed };

constexpr std::size_t TEMP_SUFFIX_LENGTH = 8;

std::string temp_suffix() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device random;
    std::uint32_t bits = random();
    std::string suffix(TEMP_SUFFIX_LENGTH, '0');
    for (auto& ch : suffix) {
        ch = digits[bits & 0xF];
        bits >>= 4;
    }
    return suffix;
}

fs::path folder_of(const fs::path& target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

fs::path temp_path_for(const fs::path& target) {
    // Joined as paths, not narrow strings: on Windows a narrow string goes through the ANSI code
    // page, which cannot hold every name.
    fs::path name(".");
    name += target.filename();
    name += "." + temp_suffix() + ".tmp";
    return folder_of(target) / name;
}

// A file name as UTF-8 bytes, whatever the platform's narrow encoding.
std::string utf8_name(const fs::path& file) {
    const std::u8string name = file.filename().u8string();
    return std::string(name.begin(), name.end());
}

// True for the names temp_path_for gives target: "." + name + "." + 8 hex digits + ".tmp".
bool is_temp_name_of(const std::string& candidate, const std::string& target_name) {
    const std::string prefix = "." + target_name + ".";
    const std::string_view suffix = ".tmp";
    if (candidate.size() != prefix.size() + TEMP_SUFFIX_LENGTH + suffix.size()) return false;
    if (candidate.compare(0, prefix.size(), prefix) != 0) return false;
    if (candidate.compare(candidate.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const std::string_view digits = std::string_view(candidate).substr(prefix.size(), TEMP_SUFFIX_LENGTH);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A save cut short by a crash leaves its temporary file behind (for the account file, a copy of
// the token). Removes those of target: regular files named as temp_path_for names them, nothing else.
void sweep_leftover_temps(const fs::path& target) {
    const std::string target_name = utf8_name(target);
    std::error_code ec;
    fs::directory_iterator entries(folder_of(target), ec);
    if (ec) return;
    std::vector<fs::path> leftovers;
    for (const fs::directory_entry& entry : entries) {
        try {
            if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
            if (is_temp_name_of(utf8_name(entry.path()), target_name)) leftovers.push_back(entry.path());
        } catch (...) {
            // A name that does not convert to a narrow string is not one of ours.
        }
    }
    for (const fs::path& leftover : leftovers) fs::remove(leftover, ec);
}

// The file a path finally names after following symbolic links; nothing for a link loop.
std::optional<fs::path> follow_links(fs::path file) {
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(file, ec))) return file;
        fs::path next = fs::read_symlink(file, ec);
        if (ec) return std::nullopt;
        file = next.is_absolute() ? next : file.parent_path() / next;
    }
    return std::nullopt;
}

// Who a file is rewritten in place for: the settings file (its links already followed, opened
// alone) or the account file (emptied while another program holds it).
enum class InPlaceUse { Settings, Account };

#ifdef _WIN32

// A security descriptor whose access list grants the current user alone and inherits nothing
// from the folder, the Windows counterpart of mode 0600.
class OwnerOnlySecurity {
public:
    OwnerOnlySecurity() = default;
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    SECURITY_ATTRIBUTES* init() {
        HANDLE raw = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return nullptr;
        WinHandle token(raw);
        DWORD size = 0;
        GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        if (size == 0) return nullptr;
        user_.resize(size);
        if (!GetTokenInformation(token.get(), TokenUser, user_.data(), size, &size)) return nullptr;
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;

        const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
        acl_.resize(acl_size);
        auto* acl = reinterpret_cast<ACL*>(acl_.data());
        if (!InitializeAcl(acl, acl_size, ACL_REVISION)) return nullptr;
        if (!AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid)) return nullptr;
        if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) return nullptr;
        if (!SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) return nullptr;
        if (!SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) return nullptr;
        attributes_.nLength = sizeof(attributes_);
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
        return &attributes_;
    }

private:
    std::vector<unsigned char> user_;
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

TempWrite write_temp_file(const fs::path& temp, std::string_view bytes, const NewFileMode& mode) {
    OwnerOnlySecurity security;
    SECURITY_ATTRIBUTES* attributes = nullptr;
    if (mode.access == FileAccess::OwnerOnly) {
        attributes = security.init();
        if (attributes == nullptr) return TempWrite::NotCreated;
    }
    WinHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, attributes, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return GetLastError() == ERROR_FILE_EXISTS ? TempWrite::NameTaken : TempWrite::NotCreated;
    if (!write_all(file.get(), bytes) || !FlushFileBuffers(file.get())) return TempWrite::WriteFailed;
    return file.close() ? TempWrite::Written : TempWrite::WriteFailed;
}

void flush_folder(const fs::path&) {}

// An existing file opened for rewriting where it stands. The account file is opened beside a
// program that holds it (the reason it is rewritten rather than deleted), and never through a
// symbolic link or junction.
class InPlaceFile {
public:
    InPlaceFile(const fs::path& file, InPlaceUse use)
        : file_(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                            use == InPlaceUse::Account ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0, nullptr,
                            OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | (use == InPlaceUse::Account ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                            nullptr)) {}
    bool valid() const {
        if (!file_.valid() || GetFileType(file_.get()) != FILE_TYPE_DISK) return false;
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!GetFileInformationByHandleEx(file_.get(), FileAttributeTagInfo, &tag, sizeof tag)) return false;
        // A link names another file; other reparse points (a sync client's placeholders) hold their own data.
        const bool link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
        return !link && (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    std::optional<std::string> read_all() {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file_.get(), &size) || size.QuadPart > (1LL << 30)) return std::nullopt;
        std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
        if (!seek(0)) return std::nullopt;
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD got = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
            if (!ReadFile(file_.get(), bytes.data() + done, chunk, &got, nullptr) || got == 0) return std::nullopt;
            done += got;
        }
        return bytes;
    }
    bool write_at(std::uint64_t offset, std::string_view bytes) { return seek(offset) && write_all(file_.get(), bytes); }
    bool resize(std::uint64_t size) { return seek(size) && SetEndOfFile(file_.get()) != 0; }
    bool sync() { return FlushFileBuffers(file_.get()) != 0; }

private:
    bool seek(std::uint64_t offset) {
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(offset);
        return SetFilePointerEx(file_.get(), to, nullptr, FILE_BEGIN) != 0;
    }
    WinHandle file_;
};

#else

TempWrite write_temp_file(const fs::path& temp, std::string_view bytes, const NewFileMode& mode) {
    // Created with its final permissions, so no moment exists in which the token is readable by
    // others; fchmod then overrides a umask that would narrow 0600 further or be ignored, and
    // gives a replacement the permissions of the file it replaces.
    const mode_t create_mode = mode.access == FileAccess::OwnerOnly ? 0600 : 0666;
    FileDescriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode));
    if (!file.valid()) return errno == EEXIST ? TempWrite::NameTaken : TempWrite::NotCreated;
    if (mode.access == FileAccess::OwnerOnly) {
        if (::fchmod(file.get(), 0600) != 0) return TempWrite::WriteFailed;
    } else if (mode.keep) {
        if (::fchmod(file.get(), static_cast<mode_t>(*mode.keep & fs::perms::all)) != 0) return TempWrite::WriteFailed;
    }
    if (!write_all_at(file.get(), 0, bytes) || ::fsync(file.get()) != 0) return TempWrite::WriteFailed;
    return file.close() ? TempWrite::Written : TempWrite::WriteFailed;
}

// Makes the rename itself durable; a failure only weakens crash safety, so it is not reported.
void flush_folder(const fs::path& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
}

// An existing regular file opened for rewriting where it stands (never through a link; nothing
// here keeps other programs from opening a file).
class InPlaceFile {
public:
    InPlaceFile(const fs::path& file, InPlaceUse) : file_(::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)) {}
    bool valid() const {
        struct stat info {};
        return file_.valid() && ::fstat(file_.get(), &info) == 0 && S_ISREG(info.st_mode);
    }
    std::optional<std::string> read_all() {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::pread(file_.get(), buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return std::nullopt;
            if (got == 0) return bytes;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    bool write_at(std::uint64_t offset, std::string_view bytes) { return write_all_at(file_.get(), offset, bytes); }
    bool resize(std::uint64_t size) { return ::ftruncate(file_.get(), static_cast<off_t>(size)) == 0; }
    bool sync() { return ::fsync(file_.get()) == 0; }

private:
    FileDescriptor file_;
};

#endif

// Removes the temporary file unless it has been renamed into place.
class TempFileGuard {
public:
    explicit TempFileGuard(fs::path path) : path_(std::move(path)) {}
    ~TempFileGuard() {
        if (armed_) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    void release() { armed_ = false; }

private:
    fs::path path_;
    bool armed_ = true;
};

enum class Replaced { Yes, NoTempFile, Failed };

// Whole-file replacement through a temporary file in the same folder: a crash leaves either the
// old file or the new one, never a truncated or half-written file. A path that is a link is
// replaced itself, not followed. Leftovers of earlier saves that a crash cut short go first.
Replaced replace_file(const fs::path& target, std::string_view bytes, const NewFileMode& mode, bool sweep = true) {
    if (sweep) sweep_leftover_temps(target);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path temp = temp_path_for(target);
        const TempWrite written = write_temp_file(temp, bytes, mode);
        if (written == TempWrite::NameTaken) continue;  // someone else's file: leave it alone, try another name
        if (written == TempWrite::NotCreated) return Replaced::NoTempFile;
        TempFileGuard guard(temp);
        if (written != TempWrite::Written) return Replaced::Failed;
        if (!atomic_replace(temp, target)) return Replaced::Failed;
        guard.release();
        flush_folder(temp.parent_path());
        return Replaced::Yes;
    }
    return Replaced::NoTempFile;
}

// Rewrites an existing file where it stands, for a file whose folder takes no new files. With no
// temporary file a crash in the middle can still mix old and new bytes; every other failure leaves
// the old content: the file first grows to its new length (so a full disk fails before an old byte
// is touched), then the bytes are overwritten and the excess cut, and the old bytes are put back
// if a step fails.
bool rewrite_in_place(const fs::path& file, std::string_view bytes, InPlaceUse use) {
    InPlaceFile out(file, use);
    if (!out.valid()) return false;
    const std::optional<std::string> old = out.read_all();
    if (!old) return false;
    const auto restore = [&] {
        out.write_at(0, *old);
        out.resize(old->size());
        return false;
    };
    if (bytes.size() > old->size() && !out.write_at(old->size(), bytes.substr(old->size()))) return restore();
    if (!out.write_at(0, bytes.substr(0, std::min(bytes.size(), old->size())))) return restore();
    if (bytes.size() < old->size() && !out.resize(bytes.size())) return restore();
    return out.sync();
}

// The settings file is the user's: a link to it stays a link (the file it points to is written),
// and the file keeps its permissions. Where no temporary file can be made beside it, a writable
// file is still rewritten in place.
void write_settings_file(const fs::path& file, std::string_view bytes) {
    const std::optional<fs::path> target = follow_links(file);
    if (!target) return;
    NewFileMode mode;
    std::error_code ec;
    const fs::file_status existing = fs::status(*target, ec);
    if (!ec && fs::is_regular_file(existing)) mode.keep = existing.permissions();
    if (replace_file(*target, bytes, mode) == Replaced::NoTempFile) rewrite_in_place(*target, bytes, InPlaceUse::Settings);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Locations

std::filesystem::path base_dir() {
    try {
        fs::path exe;
#if defined(_WIN32)
        std::wstring buffer(MAX_PATH, L'\0');
        for (;;) {
            const DWORD size = static_cast<DWORD>(buffer.size());
            const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
            if (length == 0) break;
            if (length < size) {
                buffer.resize(length);
                exe = buffer;
                break;
            }
            if (buffer.size() >= 32768) break;  // the longest path Windows allows
            buffer.resize(buffer.size() * 2);
        }
#elif defined(__APPLE__)
        std::uint32_t size = 0;
        _NSGetExecutablePath(nullptr, &size);
        std::string buffer(size, '\0');
        if (size > 0 && _NSGetExecutablePath(buffer.data(), &size) == 0) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            std::error_code ec;
            exe = fs::canonical(buffer, ec);
            if (ec) exe = buffer;
        }
#else
        std::error_code ec;
        exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec) exe.clear();
#endif
        if (exe.has_parent_path()) return exe.parent_path();
    } catch (...) {
    }
    return fs::path(".");
}

std::filesystem::path settings_path() { return base_dir() / SETTINGS_FILE_NAME; }

std::filesystem::path account_path() { return base_dir() / ACCOUNT_FILE_NAME; }

// ---------------------------------------------------------------------------------------------
// Shared with the other private files

std::optional<std::string> read_local_file(const std::filesystem::path& file) {
    try {
        return read_whole_file(file);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<nlohmann::json> parse_local_json(std::string_view text) {
    try {
        auto doc = parse_document(text);
        if (!doc || doc->duplicate_top_level_key) return std::nullopt;
        return std::move(doc->value);
    } catch (...) {
        return std::nullopt;
    }
}

std::string local_json_text(const nlohmann::json& value) { return pretty(value); }

bool save_private_file(const std::filesystem::path& file, std::string_view bytes, bool sweep_leftovers) {
    try {
        return replace_file(file, bytes, NewFileMode{FileAccess::OwnerOnly, std::nullopt}, sweep_leftovers) == Replaced::Yes;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Settings file

std::string settings_text(const std::string& address) {
    json object = json::object();
    object["server"] = address;
    return pretty(object);
}

std::optional<std::string> parse_server(std::string_view text) {
    try {
        const auto doc = parse_document(text);
        if (!doc || !doc->value.is_object()) return std::nullopt;
        const auto server = doc->value.find("server");
        if (server == doc->value.end() || !server->is_string()) return std::nullopt;
        auto address = server->get<std::string>();
        if (address.empty()) return std::nullopt;
        return address;
    } catch (...) {
        return std::nullopt;
    }
}

std::string load_server(const std::filesystem::path& file) {
    try {
        if (const auto text = read_whole_file(file))
            if (auto address = parse_server(*text)) return std::move(*address);
        return std::string(DEFAULT_SERVER);
    } catch (...) {
        return std::string(DEFAULT_SERVER);
    }
}

void save_server(const std::filesystem::path& file, const std::string& address) {
    try {
        write_settings_file(file, settings_text(address));
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------------
// Account file

std::string account_text(const Account& account) {
    // Object keys come out sorted, which is exactly the order email, token, ts.
    json object = json::object();
    object["email"] = account.email;
    object["token"] = account.token;
    object["ts"] = account.ts;
    return pretty(object);
}

std::optional<Account> parse_account(std::string_view text) {
    try {
        const auto doc = parse_document(text);
        if (!doc) return std::nullopt;
        if (doc->value.is_object()) {
            if (doc->duplicate_top_level_key) return std::nullopt;
            return account_from_object(doc->value);
        }
        if (doc->value.is_array()) return account_from_array(doc->value);
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Account> load_account(const std::filesystem::path& file) {
    try {
        const auto text = read_whole_file(file);
        if (!text) return std::nullopt;
        return parse_account(*text);
    } catch (...) {
        return std::nullopt;
    }
}

Account save_account(const std::filesystem::path& file, std::string email, std::string token) {
    Account account{std::move(email), std::move(token), 0};
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    account.ts = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
    try {
        // Replaced, never written through a link: the token must not land wherever a link points.
        replace_file(file, account_text(account), NewFileMode{FileAccess::OwnerOnly, std::nullopt});
    } catch (...) {
    }
    return account;
}

std::string signed_out_account_text() {
    json object = json::object();
    object["token"] = "";
    return pretty(object);
}

namespace {

// What a file at the account path still holds for the next start's reader.
struct LeftSignIn {
    bool present = false;
    std::optional<std::uint64_t> ts;  // nothing: present, but unreadable now, so which one is unknown
};

LeftSignIn sign_in_left_in(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);  // through a link, as the reader goes
    if (ec) {
        const bool gone = ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
        return {!gone, std::nullopt};
    }
    if (!fs::exists(status) || fs::is_directory(status)) return {};
    const std::optional<std::string> text = read_whole_file(file);
    if (!text) return {true, std::nullopt};
    if (const std::optional<Account> account = parse_account(*text)) return {true, account->ts};
    return {};
}

// Removes the account file, or else empties its token where it stands; what sign-in is left.
LeftSignIn clear_account_file(const fs::path& file, std::chrono::milliseconds retry_for,
                              const std::function<FileTry(const fs::path&)>& remove_once) {
    // Copies of the token that an interrupted save left go too.
    sweep_leftover_temps(file);
    if (retry_while_held([&] { return remove_once(file); }, retry_for)) return {};
    // A file that cannot go can often still be opened beside its holder: rewritten where it stands
    // (a new file could not replace it either), it keeps no token and reads as signed out.
    if (rewrite_in_place(file, signed_out_account_text(), InPlaceUse::Account)) return {};
    return sign_in_left_in(file);
}

// The note names the sign-in by its time stamp, so a later sign-in that did replace the file is
// not ended by it. An unknown sign-in is written as an empty note: whatever the file holds is owed.
std::string sign_out_note_text(const std::optional<std::uint64_t>& ts) {
    json object = json::object();
    if (ts) object["ts"] = *ts;
    return pretty(object);
}

void remove_note(const fs::path& note) {
    std::error_code ec;
    fs::remove(note, ec);
}

}  // namespace

std::filesystem::path sign_out_note_path(const std::filesystem::path& account_file) {
    return folder_of(account_file) / SIGN_OUT_FILE_NAME;
}

SignOut delete_account(const std::filesystem::path& file, std::chrono::milliseconds retry_for,
                       const std::function<FileTry(const std::filesystem::path&)>& remove_once) {
    try {
        const LeftSignIn left = clear_account_file(file, retry_for, remove_once);
        if (!left.present) return SignOut::Done;
        return save_private_file(sign_out_note_path(file), sign_out_note_text(left.ts)) ? SignOut::Owed
                                                                                          : SignOut::Kept;
    } catch (...) {
        return SignOut::Kept;  // not known to be gone
    }
}

bool finish_sign_out(const std::filesystem::path& account_file) {
    try {
        const fs::path note = sign_out_note_path(account_file);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(note, ec))) return true;
        const LeftSignIn left = sign_in_left_in(account_file);
        if (!left.present) {
            remove_note(note);
            return true;
        }
        // An unreadable note owes whatever the file holds.
        std::optional<std::uint64_t> owed_ts;
        if (const auto text = read_whole_file(note))
            if (const auto doc = parse_local_json(*text); doc && doc->is_object())
                if (const auto ts = doc->find("ts"); ts != doc->end()) owed_ts = read_ts(*ts);
        const bool replaced_since = owed_ts && left.ts && *owed_ts != *left.ts;
        if (!replaced_since && clear_account_file(account_file, std::chrono::milliseconds{0}, remove_file_once).present)
            return false;
        remove_note(note);
        return true;
    } catch (...) {
        // Not knowing is not a reason to sign in with what may be an ended sign-in.
        return false;
    }
}

}  // namespace orvel
