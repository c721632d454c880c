// Locating a font file that can draw Chinese text on this machine.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// The directories searched when no well-known font file exists: three system folders, then the
// user's two font folders below `home` (used as given) when a home directory is known.
std::vector<std::filesystem::path> font_search_roots(const std::optional<std::string>& home);

// True when a directory entry called `file_name` (raw bytes of the name) looks like a CJK-capable
// font file: valid UTF-8, a .ttf/.ttc/.otf ending in any letter case, and one of the known family
// keywords among its letters and digits.
bool is_cjk_font_name(std::string_view file_name);

// How well a matching name suits the interface: the earlier its keyword in the known list, the
// better, and a regular cut beats a bold, light, thin, medium or black one.
struct FontNameMatch {
    std::size_t keyword = 0;  // index of the earliest listed keyword the name contains
    bool regular_weight = true;
};
std::optional<FontNameMatch> match_font_name(std::string_view file_name);

// The first of `candidates` that is a regular file (links followed); otherwise, in the first of
// `roots` that holds any matching file at most four directory levels below it, the best-suited
// match (FontNameMatch, then listing order) among those at the shallowest level that has one.
// Links are taken as files, never entered as directories.
std::optional<std::filesystem::path> find_font_in(const std::vector<std::string>& candidates,
                                                  const std::vector<std::filesystem::path>& roots);

// find_font_in over the built-in candidate files and the roots derived from $HOME.
std::optional<std::filesystem::path> find_font();

}  // namespace orvel
