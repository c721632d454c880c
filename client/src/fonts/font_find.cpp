#include "fonts/font_find.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <system_error>

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace orvel {
namespace {

// Well-known locations of Chinese fonts on Windows and macOS, tried before any directory walk.
std::vector<std::string> candidate_files() {
    return {
        "C:/Windows/Fonts/msyh.ttc",
        "C:/Windows/Fonts/msyhl.ttc",
        "C:/Windows/Fonts/simhei.ttf",
        "C:/Windows/Fonts/simsun.ttc",
        "/System/Library/Fonts/PingFang.ttc",
        "/System/Library/Fonts/Hiragino Sans GB.ttc",
        "/Library/Fonts/Arial Unicode.ttf",
    };
}

constexpr std::array<std::string_view, 10> kKeywords = {
    "notosanscjk",   "notoserifcjk", "notosanssc", "notosanstc",        "sourcehansans",
    "sourcehanserif", "wqymicrohei", "wqyzenhei",  "droidsansfallback", "cjk",
};

// A root counts as level 0; directories down to this level are listed, none deeper.
constexpr int kDeepestListedLevel = 4;

// Decodes the next UTF-8 sequence at `pos`; nullopt for malformed, overlong or surrogate input.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(pos);
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (s.size() - pos < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    pos += length;
    return cp;
}

bool has_font_ending(std::string_view name) {
    // The ending is judged after lower-casing. No non-ASCII letter lower-cases to '.', 't', 'f',
    // 'c' or 'o', and bytes of multi-byte sequences are never ASCII, so folding ASCII suffices.
    if (name.size() < 4) return false;
    std::string tail(name.substr(name.size() - 4));
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tail == ".ttf" || tail == ".ttc" || tail == ".otf";
}

}  // namespace

std::optional<FontNameMatch> match_font_name(std::string_view file_name) {
    // Only ASCII letters and digits of the lower-cased name survive. Under full Unicode case
    // mapping two non-ASCII capitals lower-case to ASCII: U+0130 to "i" plus a combining dot and
    // the Kelvin sign U+212A to "k"; every other non-ASCII character stays non-ASCII.
    std::string normalised;
    for (std::size_t pos = 0; pos < file_name.size();) {
        const auto cp = next_code_point(file_name, pos);
        if (!cp) return std::nullopt;
        if (*cp >= 'A' && *cp <= 'Z')
            normalised += static_cast<char>(*cp - 'A' + 'a');
        else if ((*cp >= 'a' && *cp <= 'z') || (*cp >= '0' && *cp <= '9'))
            normalised += static_cast<char>(*cp);
        else if (*cp == 0x0130)
            normalised += 'i';
        else if (*cp == 0x212A)
            normalised += 'k';
    }
    if (!has_font_ending(file_name)) return std::nullopt;
    for (std::size_t k = 0; k < kKeywords.size(); ++k) {
        if (normalised.find(kKeywords[k]) == std::string::npos) continue;
        FontNameMatch match;
        match.keyword = k;
        // Weight words as font files spell them (SemiBold, ExtraLight, DemiLight... contain these).
        for (std::string_view weight : {"thin", "hairline", "light", "medium", "bold", "black", "heavy"})
            if (normalised.find(weight) != std::string::npos) match.regular_weight = false;
        return match;
    }
    return std::nullopt;
}

bool is_cjk_font_name(std::string_view file_name) { return match_font_name(file_name).has_value(); }

namespace {

struct DirEntry {
    std::string name;  // UTF-8 on Windows, the raw bytes elsewhere
    bool is_directory = false;  // a real directory, never a link to one
};

#ifdef _WIN32

// Lists `dir` as the file system orders it; entries whose name cannot be read are left out.
std::optional<std::vector<DirEntry>> list_directory(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    std::vector<DirEntry> entries;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        try {
            const std::u8string utf8 = it->path().filename().u8string();
            DirEntry entry;
            entry.name.assign(utf8.begin(), utf8.end());
            std::error_code type_ec;
            const auto status = it->symlink_status(type_ec);
            if (type_ec) continue;
            entry.is_directory = status.type() == std::filesystem::file_type::directory;
            entries.push_back(std::move(entry));
        } catch (const std::exception&) {
            // A name that is not valid UTF-16 cannot be converted; such entries are skipped.
        }
    }
    return entries;
}

std::filesystem::path child_path(const std::filesystem::path& dir, const std::string& utf8_name) {
    return dir / std::filesystem::path(std::u8string(utf8_name.begin(), utf8_name.end()));
}

#else

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

std::filesystem::path child_path(const std::filesystem::path& dir, const std::string& name) {
    return dir / name;
}

// readdir order is the file system's own; d_type spares a stat call per entry where it is known.
std::optional<std::vector<DirEntry>> list_directory(const std::filesystem::path& dir) {
    std::unique_ptr<DIR, DirCloser> handle(opendir(dir.c_str()));
    if (!handle) return std::nullopt;
    std::vector<DirEntry> entries;
    while (const dirent* raw = readdir(handle.get())) {
        DirEntry entry;
        entry.name = raw->d_name;
        if (entry.name == "." || entry.name == "..") continue;
        if (raw->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (lstat(child_path(dir, entry.name).c_str(), &info) != 0) continue;
            entry.is_directory = S_ISDIR(info.st_mode);
        } else {
            entry.is_directory = raw->d_type == DT_DIR;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

#endif

// The walk goes level by level so that every match at the shallowest level is seen before one is
// picked: the file system's listing order differs between machines, and taking the first match
// would make the interface's face depend on it (a serif or a bold cut could win over the sans
// regular). Among the matches of one level the earliest keyword wins, then a regular weight, then
// the listing order; a shallower match always beats a deeper one.
std::optional<std::filesystem::path> walk(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> level_dirs = {root};
    for (int level = 0; level <= kDeepestListedLevel && !level_dirs.empty(); ++level) {
        std::vector<std::filesystem::path> next_dirs;
        std::optional<std::filesystem::path> best;
        FontNameMatch best_match;
        for (const auto& dir : level_dirs) {
            const auto entries = list_directory(dir);
            if (!entries) continue;
            for (const DirEntry& entry : *entries) {
                if (entry.is_directory) {
                    next_dirs.push_back(child_path(dir, entry.name));
                    continue;
                }
                const auto match = match_font_name(entry.name);
                if (!match) continue;
                if (!best || match->keyword < best_match.keyword ||
                    (match->keyword == best_match.keyword && match->regular_weight && !best_match.regular_weight)) {
                    best = child_path(dir, entry.name);
                    best_match = *match;
                }
            }
        }
        if (best) return best;
        level_dirs = std::move(next_dirs);
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::filesystem::path> font_search_roots(const std::optional<std::string>& home) {
    std::vector<std::filesystem::path> roots = {"/usr/share/fonts", "/usr/local/share/fonts", "/run/host/fonts"};
    if (home) {
        roots.push_back(std::filesystem::path(*home) / ".fonts");
        roots.push_back(std::filesystem::path(*home) / ".local/share/fonts");
    }
    return roots;
}

std::optional<std::filesystem::path> find_font_in(const std::vector<std::string>& candidates,
                                                  const std::vector<std::filesystem::path>& roots) {
    try {
        for (const std::string& candidate : candidates) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) return std::filesystem::path(candidate);
        }
        for (const auto& root : roots)
            if (auto found = walk(root)) return found;
    } catch (const std::exception&) {
        // Out of memory while listing; the program runs on without a CJK font.
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_font() {
    std::optional<std::string> home;
    if (const char* value = std::getenv("HOME")) home = value;
    return find_font_in(candidate_files(), font_search_roots(home));
}

}  // namespace orvel
