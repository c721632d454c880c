#include "fonts/font_install.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <imgui.h>
#include <imgui_freetype.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <climits>
#include <cstdio>
#include <exception>
#include <fstream>
#include <type_traits>

#include "fonts/font_find.hpp"

namespace orvel::embedded {
extern const unsigned char fallback_font[];
extern const std::size_t fallback_font_size;
}  // namespace orvel::embedded

namespace orvel {

std::shared_ptr<const FontBytes> FontBytes::borrow(const unsigned char* data, std::size_t size) {
    if (!data || size == 0 || size > INT_MAX) return nullptr;
    std::shared_ptr<FontBytes> bytes(new FontBytes());
    bytes->data_ = data;
    bytes->size_ = size;
    return bytes;
}

std::shared_ptr<const FontBytes> FontBytes::load(const std::filesystem::path& path) {
    std::shared_ptr<FontBytes> bytes(new FontBytes());
#ifndef _WIN32
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= INT_MAX) {
        void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            bytes->data_ = static_cast<const unsigned char*>(map);
            bytes->size_ = static_cast<std::size_t>(st.st_size);
            bytes->mapped_ = true;
        }
    }
    ::close(fd);
    if (bytes->mapped_) return bytes;
#endif
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return nullptr;
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > INT_MAX) return nullptr;
    bytes->copy_.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes->copy_.data()), size)) return nullptr;
    bytes->data_ = bytes->copy_.data();
    bytes->size_ = bytes->copy_.size();
    return bytes;
}

FontBytes::~FontBytes() {
#ifndef _WIN32
    if (mapped_) ::munmap(const_cast<unsigned char*>(data_), size_);
#endif
}

namespace {

struct FtLibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
using FtLibrary = std::unique_ptr<std::remove_pointer_t<FT_Library>, FtLibraryDeleter>;

struct FtFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FtFace = std::unique_ptr<std::remove_pointer_t<FT_Face>, FtFaceDeleter>;

FtLibrary open_freetype() {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    return FtLibrary(library);
}

FtFace open_face(FT_Library library, const void* data, std::size_t size, long index) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data), static_cast<FT_Long>(size), index, &face) != 0)
        return nullptr;
    return FtFace(face);
}

// What ImGui's FreeType loader asks of a face before it accepts it. Checking the same here first
// means AddFont cannot reject the bytes afterwards.
bool usable(FT_Face face) { return face && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0; }

// imgui_freetype sizes a face so that ascender minus descender fills the requested pixel height;
// this is that span in ems (0 when the face does not say).
float vertical_extent_em(FT_Face face) {
    if (!face || face->units_per_EM == 0) return 0.0f;
    return static_cast<float>(face->ascender - face->descender) / static_cast<float>(face->units_per_EM);
}

std::string family_of(FT_Face face) { return face && face->family_name ? face->family_name : ""; }

struct FontFile {
    std::shared_ptr<const FontBytes> bytes;
    int face = 0;
    std::string family;
    float extent_em = 0.0f;
};

// Reads a font file once. From a collection the Simplified Chinese face is taken when
// `prefer_simplified` and one exists (Noto CJK collections start with the Japanese face, which
// draws shared Han characters the Japanese way); otherwise the first face.
std::optional<FontFile> load_font_bytes(FT_Library library, std::shared_ptr<const FontBytes> bytes,
                                        bool prefer_simplified) {
    if (!library || !bytes) return std::nullopt;
    FontFile file;
    if (prefer_simplified) {
        const FtFace probe = open_face(library, bytes->data(), bytes->size(), -1);
        const long count = probe ? probe->num_faces : 0;
        for (long index = 0; index < count && index <= INT_MAX; ++index) {
            const FtFace face = open_face(library, bytes->data(), bytes->size(), index);
            if (is_simplified_chinese_family(family_of(face.get()))) {
                file.face = static_cast<int>(index);
                break;
            }
        }
    }
    const FtFace face = open_face(library, bytes->data(), bytes->size(), file.face);
    if (!usable(face.get())) return std::nullopt;
    file.family = family_of(face.get());
    file.extent_em = vertical_extent_em(face.get());
    file.bytes = std::move(bytes);
    return file;
}

std::optional<FontFile> load_font_file(FT_Library library, const std::filesystem::path& path, bool prefer_simplified) {
    if (!library || path.empty()) return std::nullopt;
    return load_font_bytes(library, FontBytes::load(path), prefer_simplified);
}

// The face compiled into the program: a DejaVu Sans subset with Latin text and every interface symbol.
std::optional<FontFile> load_fallback_face(FT_Library library) {
    return load_font_bytes(library, FontBytes::borrow(embedded::fallback_font, embedded::fallback_font_size), false);
}

bool draws_every_interface_symbol(FT_Library library, const FontFile& file) {
    const FtFace face = open_face(library, file.bytes->data(), file.bytes->size(), file.face);
    if (!usable(face.get())) return false;
    for (char32_t symbol : kInterfaceSymbols)
        if (FT_Get_Char_Index(face.get(), symbol) == 0) return false;
    return true;
}

std::optional<FontFile> load_optional(FT_Library library, const std::string& path) {
    if (path.empty()) return std::nullopt;
    return load_font_file(library, path, false);
}

// Pixel size for a source merged behind a base font so both draw at the same em size: ImGui
// scales a merged source's height by its SizePixels relative to the base's SizePixels.
float merged_size(float base_extent_em, float merged_extent_em) {
    if (base_extent_em <= 0.0f || merged_extent_em <= 0.0f) return kBaseFontSize;
    return kBaseFontSize * merged_extent_em / base_extent_em;
}

class Installer {
public:
    Installer(ImFontAtlas& atlas, Fonts& fonts, FT_Library library) : atlas_(atlas), fonts_(fonts), library_(library) {}

    // A font whose first source is `file`; null when ImGui refused it.
    ImFont* add_font(const FontFile& file, unsigned loader_flags) {
        return add_source(file, kBaseFontSize, false, loader_flags);
    }

    // ImGui's built-in font, for systems where no scalable UI face was found.
    ImFont* add_builtin_font(unsigned loader_flags) {
        ImFontConfig config;
        config.SizePixels = kBaseFontSize;
        config.FontLoaderFlags = loader_flags;
        return atlas_.AddFontDefault(&config);
    }

    // Merges `file` behind everything `font` already has, sized to the font's first source.
    bool merge(ImFont* font, const FontFile& file, unsigned loader_flags) {
        if (!font || font->Sources.empty()) return false;
        // MergeMode adds to the atlas's most recent font, so merges must follow their base font.
        if (atlas_.Fonts.empty() || atlas_.Fonts.back() != font) return false;
        return add_source(file, merged_size(base_extent(font), file.extent_em), true, loader_flags) != nullptr;
    }

private:
    ImFont* add_source(const FontFile& file, float size, bool merge_mode, unsigned loader_flags) {
        ImFontConfig config;
        config.FontData = const_cast<unsigned char*>(file.bytes->data());
        config.FontDataSize = static_cast<int>(file.bytes->size());
        // ImGui 1.92 duplicates any data it does not own. Declaring the bytes owned keeps the
        // pointer as given; ownership is handed back right after, so one copy of a 20 MB
        // collection serves every font that merges it. load_font_file has run the loader's own
        // acceptance checks, so AddFont does not fail and free the bytes.
        config.FontDataOwnedByAtlas = true;
        config.FontNo = static_cast<ImU32>(file.face);
        config.SizePixels = size;
        config.MergeMode = merge_mode;
        config.FontLoaderFlags = loader_flags;
        std::snprintf(config.Name, sizeof(config.Name), "%s", file.family.c_str());
        ImFont* font = atlas_.AddFont(&config);
        if (!font) return nullptr;
        font->Sources.back()->FontDataOwnedByAtlas = false;
        remember(file.bytes);
        return font;
    }

    // The em span of a font's first source, read from the bytes the atlas holds (the built-in
    // font's included).
    float base_extent(ImFont* font) const {
        const ImFontConfig* base = font->Sources[0];
        if (!library_ || !base->FontData) return 0.0f;
        const FtFace face = open_face(library_, base->FontData, static_cast<std::size_t>(base->FontDataSize),
                                      static_cast<long>(base->FontNo));
        return vertical_extent_em(face.get());
    }

    void remember(const std::shared_ptr<const FontBytes>& bytes) {
        for (const auto& kept : fonts_.font_data)
            if (kept == bytes) return;
        fonts_.font_data.push_back(bytes);
    }

    ImFontAtlas& atlas_;
    Fonts& fonts_;
    FT_Library library_;
};

struct UiFaces {
    std::optional<FontFile> regular;
    std::optional<FontFile> bold;
    std::optional<FontFile> symbols;
};

UiFaces load_ui_faces(FT_Library library, const std::vector<UiFaceFiles>& candidates) {
    UiFaces faces;
    for (const UiFaceFiles& set : candidates) {
        faces.regular = load_optional(library, set.regular);
        if (!faces.regular) continue;
        faces.bold = load_optional(library, set.bold);
        faces.symbols = load_optional(library, set.symbols);
        break;
    }
    return faces;
}

// Adds one font: its own face (or the built-in one), the symbol face, then the Chinese face.
// Synthetic bold applies to every merged source of the bold font, so Chinese strong text is strong.
ImFont* build_font(Installer& installer, const std::optional<FontFile>& face, unsigned face_flags,
                   const std::optional<FontFile>& symbols, const std::optional<FontFile>& cjk, unsigned merge_flags,
                   bool& cjk_merged) {
    ImFont* font = face ? installer.add_font(*face, face_flags) : nullptr;
    if (!font) font = installer.add_builtin_font(face_flags);
    if (!font) return nullptr;
    if (symbols) installer.merge(font, *symbols, merge_flags);
    cjk_merged = cjk && installer.merge(font, *cjk, merge_flags);
    return font;
}

}  // namespace

std::vector<UiFaceFiles> default_ui_faces() {
#if defined(_WIN32)
    return {{"C:/Windows/Fonts/segoeui.ttf", "C:/Windows/Fonts/segoeuib.ttf", "C:/Windows/Fonts/seguisym.ttf"}};
#elif defined(__APPLE__)
    return {{"/System/Library/Fonts/SFNS.ttf", "", ""}, {"/System/Library/Fonts/Helvetica.ttc", "", ""}};
#else
    return {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", ""},
            {"/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf", "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans-Bold.ttf", ""}};
#endif
}

bool is_simplified_chinese_family(std::string_view family) {
    for (std::string_view marker : {"YaHei", "SimSun", "SimHei"})
        if (family.find(marker) != std::string_view::npos) return true;
    // Region tags stand as words of their own: "Noto Sans CJK SC", "Hiragino Sans GB", "Source Han Sans CN".
    const auto is_word_char = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    std::size_t pos = 0;
    while (pos < family.size()) {
        while (pos < family.size() && !is_word_char(family[pos])) ++pos;
        const std::size_t start = pos;
        while (pos < family.size() && is_word_char(family[pos])) ++pos;
        const std::string_view word = family.substr(start, pos - start);
        if (word == "SC" || word == "GB" || word == "CN") return true;
    }
    return false;
}

Fonts install_fonts_from(ImFontAtlas& atlas, const std::optional<std::filesystem::path>& cjk_file,
                         const std::vector<UiFaceFiles>& ui_faces) {
    Fonts fonts;
    try {
        const FtLibrary library = open_freetype();
        UiFaces faces = load_ui_faces(library.get(), ui_faces);
        // Machines without the usual faces (Wine has none of Windows' own) would otherwise draw
        // the interface symbols as missing-glyph boxes.
        if (!faces.regular) {
            faces.regular = load_fallback_face(library.get());
        } else if (!faces.symbols && !draws_every_interface_symbol(library.get(), *faces.regular)) {
            faces.symbols = load_fallback_face(library.get());
        }
        const std::optional<FontFile> cjk = cjk_file ? load_font_file(library.get(), *cjk_file, true) : std::nullopt;

        Installer installer(atlas, fonts, library.get());
        bool regular_cjk = false;
        bool bold_cjk = false;
        fonts.regular = build_font(installer, faces.regular, 0, faces.symbols, cjk, 0, regular_cjk);

        const unsigned bold = ImGuiFreeTypeLoaderFlags_Bold;
        if (faces.bold)
            fonts.bold = build_font(installer, faces.bold, 0, faces.symbols, cjk, bold, bold_cjk);
        else
            fonts.bold = build_font(installer, faces.regular, bold, faces.symbols, cjk, bold, bold_cjk);

        fonts.cjk = regular_cjk && bold_cjk;
        if (fonts.cjk) {
            fonts.cjk_path = *cjk_file;
            fonts.cjk_face = cjk->face;
            fonts.cjk_family = cjk->family;
        }
    } catch (const std::exception&) {
        // Out of memory while reading a font: whatever was added stays, without the CJK claim.
        fonts.cjk = false;
    }
    return fonts;
}

Fonts install_fonts(ImFontAtlas& atlas) { return install_fonts_from(atlas, find_font(), default_ui_faces()); }

}  // namespace orvel
