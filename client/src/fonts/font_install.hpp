// Installing the interface fonts on the ImGui atlas: a scalable system face for Latin text and
// symbols, with a Chinese face merged behind it in the regular and bold fonts.
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace orvel {

// Size the fonts are registered at; it becomes ImGui's default text size unless the style sets one.
inline constexpr float kBaseFontSize = 15.0f;

// Every symbol the interface draws beside Latin and Chinese text. A UI face that lacks one of them
// and comes without a symbol face gets the program's own fallback face merged behind it.
inline constexpr char32_t kInterfaceSymbols[] = {U'⚙', U'⚠', U'✓', U'✔', U'←', U'→', U'¥', U'·',
                                                 U'…', U'—', U'–', U'’', U'”', U'é'};

// One system's scalable UI faces. An empty or missing `bold` means the regular face emboldened by
// FreeType; `symbols`, when present, is merged behind each of them for the pictographs the main
// face lacks.
struct UiFaceFiles {
    std::string regular;
    std::string bold;
    std::string symbols;
};

// A font file's bytes, kept for the program's life. Where the platform allows they are mapped from
// the file, so only the tables and glyphs actually read become resident (a CJK collection is 20 MB
// or more, of which a session touches a small part).
class FontBytes {
public:
    static std::shared_ptr<const FontBytes> load(const std::filesystem::path& path);
    // Bytes that live as long as the program (a font compiled into it); nothing is copied.
    static std::shared_ptr<const FontBytes> borrow(const unsigned char* data, std::size_t size);
    ~FontBytes();
    FontBytes(const FontBytes&) = delete;
    FontBytes& operator=(const FontBytes&) = delete;

    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    FontBytes() = default;
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    std::vector<unsigned char> copy_;  // where mapping is not available
};

struct Fonts {
    ImFont* regular = nullptr;  // the atlas's first font, hence ImGui's default
    ImFont* bold = nullptr;     // strong text
    bool cjk = false;           // a Chinese face serves the glyphs the system faces lack
    std::filesystem::path cjk_path;
    int cjk_face = -1;          // face index inside a collection file
    std::string cjk_family;
    // File contents the atlas reads glyphs from; each file is held once, however many fonts merge
    // it. Keep this object alive for as long as frames are drawn with these fonts.
    std::vector<std::shared_ptr<const FontBytes>> font_data;
};

// The UI faces to try on this platform, in order; the first whose regular file loads is used.
std::vector<UiFaceFiles> default_ui_faces();

// True for a family name of a Simplified Chinese face ("Noto Sans CJK SC", "Microsoft YaHei", ...).
bool is_simplified_chinese_family(std::string_view family);

// Adds the regular and bold fonts to `atlas`, which must hold no fonts yet and must not
// be built. Where no UI face loads, the program's own fallback face (Latin and the interface
// symbols) stands in for it. `cjk_file`, when given and usable, is merged last into both; from a collection the
// Simplified Chinese face is taken when there is one. Never throws.
Fonts install_fonts_from(ImFontAtlas& atlas, const std::optional<std::filesystem::path>& cjk_file,
                         const std::vector<UiFaceFiles>& ui_faces);

// install_fonts_from with the CJK file found on this machine and the platform's UI faces.
Fonts install_fonts(ImFontAtlas& atlas);

}  // namespace orvel
