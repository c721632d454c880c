// Hostile documents and pictures: catalogues, account and settings files nested a hundred thousand
// levels deep or carrying text and numbers JSON cannot hold, damaged and oversized PNG files, and
// payment codes several megabytes long. Each must end in the ordinary outcome for bad input.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zlib.h>

#include "catalog/catalog.hpp"
#include "config.hpp"
#include "files/local_files.hpp"
#include "image/image.hpp"
#include "temp_dir.hpp"

#if defined(__unix__)
#include <sys/resource.h>
#endif

namespace orvel {
namespace {

using nlohmann::json;
using orvel::testing::TempDir;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

std::string nested(std::size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
    std::string text;
    text.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// ---------------------------------------------------------------------------------------------
// Documents

// Every reader meets 100,000 levels of nesting. Nothing may recurse per level: the parser and the
// destructor of the JSON value work with their own stacks, and the readers look up declared keys only.
TEST(HostileDocument, DeepNestingIsReadWithoutRecursion) {
    const std::size_t deep = 100000;
    const std::string deep_arrays = nested(deep, "[", "", "]");
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> apps;         // products read from it as a catalogue
        std::string brand;                     // read as a site document
        std::optional<std::string> email;      // read as an account file
        std::optional<std::string> server;     // read as a settings file
    };
    const std::vector<Case> cases = {
        {"unclosed [", std::string(deep, '['), {}, "Orvelle", std::nullopt, std::nullopt},
        {"nested arrays", deep_arrays, {}, "Orvelle", std::nullopt, std::nullopt},
        {"nested objects", nested(deep, R"({"a":)", "1", "}"), {}, "Orvelle", std::nullopt, std::nullopt},
        {"nested strings of brackets", "[\"" + std::string(deep, '[') + "\"]", {}, "Orvelle", std::nullopt,
         std::nullopt},
        {"deep value in an undeclared product key", R"({"products":[{"app":"a","x":)" + deep_arrays + "}]}", {"a"},
         "Orvelle", std::nullopt, std::nullopt},
        {"deep value in an undeclared account key", R"({"email":"e","token":"t","x":)" + deep_arrays + "}", {},
         "Orvelle", "e", std::nullopt},
        {"deep value in an undeclared settings key", R"({"server":"s","x":)" + deep_arrays + "}", {}, "Orvelle",
         std::nullopt, "s"},
        {"deep contacts beside a brand", R"({"brand":"B","contacts":[)" + deep_arrays + "]}", {}, "B",
         std::nullopt, std::nullopt},
        {"deep plans", R"({"products":[{"app":"a","plans":)" + deep_arrays + "}]}", {}, "Orvelle", std::nullopt,
         std::nullopt},
        {"deep account array", nested(deep, "[", R"("e","t")", "]"), {}, "Orvelle", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json document = json::parse(c.text, nullptr, /*allow_exceptions=*/false);
        // No depth limit here: this is about the reader not recursing per level.
        const auto products = read_catalog(c.text, CatalogLimits{.depth = deep * 2});
        std::vector<std::string> apps;
        for (const auto& p : products) apps.push_back(p.app);
        EXPECT_EQ(apps, c.apps);
        EXPECT_EQ(site_brand(document), c.brand);
        EXPECT_TRUE(site_contacts(document).empty());
        EXPECT_EQ(site_tagline(document), "");

        const auto account = parse_account(c.text);
        EXPECT_EQ(account ? std::optional<std::string>(account->email) : std::nullopt, c.email);
        EXPECT_EQ(parse_server(c.text), c.server);

        // The value is handed on by moving, as the tasks do, and torn down level by level.
        json moved = std::move(document);
        moved = nullptr;
    }
}

// Account and settings files with text that is not UTF-8, or numbers outside what their fields
// hold. Unusable files mean signed out or the default address, and stay on disk untouched.
TEST(HostileDocument, FilesWithBadTextOrNumbersAreUnusableAndKept) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<Account> account;
        std::optional<std::string> server;
    };
    const auto account_with = [](const std::string& email, const std::string& token, const std::string& ts) {
        return R"({"email":")" + email + R"(","token":")" + token + R"(","ts":)" + ts + ",\"server\":\"" + email +
               "\"}";
    };
    const std::vector<Case> cases = {
        {"byte FF", account_with("a\xff", "t", "1"), std::nullopt, std::nullopt},
        {"overlong slash", account_with("\xc0\xaf", "t", "1"), std::nullopt, std::nullopt},
        {"UTF-8 encoded surrogate", account_with("\xed\xa0\x80", "t", "1"), std::nullopt, std::nullopt},
        {"code point above U+10FFFF", account_with("\xf4\x90\x80\x80", "t", "1"), std::nullopt, std::nullopt},
        {"sequence cut short at the end", account_with("a", "t", "1") + "\xe4\xb8", std::nullopt, std::nullopt},
        {"escaped lone surrogate", account_with("\\udc00", "t", "1"), std::nullopt, std::nullopt},
        {"bad UTF-8 in an ignored member", "{\"email\":\"a\",\"token\":\"t\",\"x\":\"\xff\"}", std::nullopt,
         std::nullopt},
        {"ts 1e400", account_with("a", "t", "1e400"), std::nullopt, std::nullopt},
        {"ts 2^64", account_with("a", "t", "18446744073709551616"), std::nullopt, "a"},
        {"ts -0.0", account_with("a", "t", "-0.0"), std::nullopt, "a"},
        {"ts -1", account_with("a", "t", "-1"), std::nullopt, "a"},
        {"ts -0", account_with("a", "t", "-0"), Account{"a", "t", 0}, "a"},
        {"ts 2^64-1", account_with("a", "t", "18446744073709551615"), Account{"a", "t", 18446744073709551615u}, "a"},
        {"escaped NUL in the token", account_with("a", "x\\u0000y", "5"), Account{"a", std::string("x\0y", 3), 5},
         "a"},
        {"Chinese e-mail", account_with("用户@例子.cn", "t", "5"), Account{"用户@例子.cn", "t", 5}, "用户@例子.cn"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_account(c.text), c.account);
        EXPECT_EQ(parse_server(c.text), c.server);

        const auto file = dir / "file.json";
        TempDir::write(file, c.text);
        EXPECT_EQ(load_account(file), c.account);
        EXPECT_EQ(load_server(file), c.server.value_or(std::string(DEFAULT_SERVER)));
        EXPECT_EQ(TempDir::read(file), c.text);

        // What is read is written back in a form that reads the same.
        if (c.account) {
            EXPECT_EQ(parse_account(account_text(*c.account)), c.account);
        }
        if (c.server) {
            EXPECT_EQ(parse_server(settings_text(*c.server)), c.server);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Pictures

// PNG chunk checksums are zlib's CRC-32.
std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(::crc32(0L, data, static_cast<uInt>(size)));
}

std::uint32_t get_u32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

void set_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

struct Chunk {
    std::size_t at;      // offset of the length field
    std::string type;
    std::size_t length;  // of the data
};

std::vector<Chunk> chunks_of(const Bytes& png) {
    std::vector<Chunk> out;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = get_u32(png, at);
        out.push_back({at, std::string(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8),
                       length});
        at += 12 + length;
    }
    return out;
}

// Recomputes a chunk's CRC, so a changed field reaches the decoder instead of failing the check.
void fix_crc(Bytes& png, const Chunk& chunk) {
    set_u32(png, chunk.at + 8 + chunk.length, crc32_of(png.data() + chunk.at + 4, chunk.length + 4));
}

Bytes header_only_png(std::uint32_t width, std::uint32_t height) {
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    png.resize(png.size() + 13 + 4);
    set_u32(png, 16, width);
    set_u32(png, 20, height);
    png[24] = 8;  // bit depth
    png[25] = 6;  // RGBA
    set_u32(png, 29, crc32_of(png.data() + 12, 17));
    const Bytes iend{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    png.insert(png.end(), iend.begin(), iend.end());
    return png;
}

RgbaImage noise(int width, int height, std::uint32_t seed) {
    std::mt19937 random(seed);
    RgbaImage image{width, height, {}};
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
    return image;
}

// A decode that succeeds must describe its pixels consistently and within the limits.
void expect_consistent(const std::optional<RgbaImage>& image) {
    if (!image) return;
    EXPECT_GT(image->width, 0);
    EXPECT_GT(image->height, 0);
    EXPECT_LE(static_cast<std::uint32_t>(image->width), MAX_IMAGE_SIDE);
    EXPECT_LE(static_cast<std::uint32_t>(image->height), MAX_IMAGE_SIDE);
    EXPECT_EQ(image->pixels.size(), static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4);
}

// Every cut, every single-byte change, and header and data changes that keep the checksums valid.
TEST(HostilePicture, DamagedPngsFailOrDecodeConsistently) {
    const std::vector<RgbaImage> pictures = {noise(1, 1, 1), noise(7, 5, 2), noise(16, 16, 3), noise(40, 1, 4)};
    std::size_t decoded_after_damage = 0;
    std::size_t tried = 0;
    for (const auto& picture : pictures) {
        const Bytes png = encode_png(picture);
        SCOPED_TRACE(std::to_string(picture.width) + " x " + std::to_string(picture.height));
        ASSERT_FALSE(png.empty());
        ASSERT_TRUE(decode_image(png).has_value());
        const auto chunks = chunks_of(png);
        ASSERT_GE(chunks.size(), 3u);
        const std::size_t iend_at = chunks.back().at;

        // Cut anywhere before the end chunk: the pixels are incomplete, so nothing decodes.
        for (std::size_t n = 0; n < png.size(); ++n) {
            const auto image = decode_image(std::span(png.data(), n));
            if (n < iend_at) {
                EXPECT_FALSE(image.has_value()) << "cut at " << n;
            }
            expect_consistent(image);
            ++tried;
        }
        // One byte changed, checksums left as they are.
        for (std::size_t at = 0; at < png.size(); ++at) {
            for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
                Bytes damaged = png;
                damaged[at] ^= mask;
                const auto image = decode_image(damaged);
                expect_consistent(image);
                decoded_after_damage += image.has_value();
                ++tried;
            }
        }
        // Header fields set to hostile values with a valid checksum.
        const Chunk& ihdr = chunks.front();
        ASSERT_EQ(ihdr.type, "IHDR");
        for (std::size_t field = 0; field < 8; field += 4) {
            for (std::uint32_t value : {0u, 1u, 225000u, 16385u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
                Bytes damaged = png;
                set_u32(damaged, ihdr.at + 8 + field, value);
                fix_crc(damaged, ihdr);
                expect_consistent(decode_image(damaged));
                ++tried;
            }
        }
        for (std::size_t field = 8; field < 13; ++field) {
            for (std::uint8_t value : {0, 1, 2, 3, 4, 5, 7, 16, 255}) {
                Bytes damaged = png;
                damaged[ihdr.at + 8 + field] = value;
                fix_crc(damaged, ihdr);
                expect_consistent(decode_image(damaged));
                ++tried;
            }
        }
        // Compressed pixel data changed with a valid checksum: zlib and the row filters see it.
        for (const auto& chunk : chunks) {
            if (chunk.type != "IDAT") continue;
            for (std::size_t i = 0; i < chunk.length; ++i) {
                Bytes damaged = png;
                damaged[chunk.at + 8 + i] ^= 0x01;
                fix_crc(damaged, chunk);
                expect_consistent(decode_image(damaged));
                ++tried;
            }
        }
    }
    std::cout << "[ png      ] " << tried << " damaged files, " << decoded_after_damage
              << " single-byte changes still decoded\n";
}

// A file that claims more than it holds: an 8-bit RGBA header of the given size, then a chunk of the
// given type whose length field promises `claimed` bytes while the file ends a few bytes later.
Bytes overlong_chunk_png(std::uint32_t width, std::uint32_t height, std::string_view type, std::uint32_t claimed) {
    Bytes png = header_only_png(width, height);
    png.resize(png.size() - 12);  // drop IEND
    const std::size_t at = png.size();
    png.resize(at + 8);
    set_u32(png, at, claimed);
    for (std::size_t i = 0; i < 4; ++i) png[at + 4 + i] = static_cast<std::uint8_t>(type[i]);
    const Bytes start_of_data{'A', 0, 0, 0x78, 0x9C, 0, 0, 0, 0, 0, 0, 0};
    png.insert(png.end(), start_of_data.begin(), start_of_data.end());
    return png;
}

// Declarations far beyond what the file holds or the limits allow must be refused before anything is
// allocated for them. Were memory set aside first, 16384 x 16384 alone would add a gigabyte to the
// peak resident size, and a text chunk claiming 1.9 GB would add that much.
TEST(HostilePicture, HugeDeclarationsAllocateNothing) {
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"225000 x 225000", header_only_png(225000, 225000)},
        {"16384 x 16384", header_only_png(16384, 16384)},
        {"16384 x 3907", header_only_png(16384, 3907)},
        {"16385 x 1", header_only_png(MAX_IMAGE_SIDE + 1, 1)},
        {"1 x 999999", header_only_png(1, 999999)},
        {"1000000 x 1000000", header_only_png(1000000, 1000000)},
        {"zTXt claiming 1.9 GB", overlong_chunk_png(2, 2, "zTXt", 1924530176u)},
        {"iTXt claiming 1.9 GB", overlong_chunk_png(2, 2, "iTXt", 1924530176u)},
        {"tEXt claiming 1.9 GB", overlong_chunk_png(2, 2, "tEXt", 1924530176u)},
        {"iCCP claiming 1.9 GB", overlong_chunk_png(2, 2, "iCCP", 1924530176u)},
        {"private chunk claiming 2 GB", overlong_chunk_png(2, 2, "prVt", 0x7FFFFFFFu)},
        {"IDAT claiming 2 GB", overlong_chunk_png(8000, 8000, "IDAT", 0x7FFFFFFFu)},
    };
    for (const auto& [name, png] : cases) {
        SCOPED_TRACE(name);
#if defined(__unix__)
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long peak_before = usage.ru_maxrss;
#endif
        const auto start = Clock::now();
        EXPECT_FALSE(decode_image(png).has_value());
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
#if defined(__unix__)
        getrusage(RUSAGE_SELF, &usage);
        const double growth_mib = static_cast<double>(usage.ru_maxrss - peak_before) / 1024.0;
        std::cout << "[ memory   ] " << name << " (" << png.size() << " bytes): refused in " << ms
                  << " ms, peak grew by " << growth_mib << " MiB\n";
        EXPECT_LT(growth_mib, 64.0);
#endif
    }
}

// Payment codes of several megabytes: each decodes or fails as the base64 rules say, in one pass.
TEST(HostilePicture, MegabyteQrStringsDecodeOrFail) {
    std::mt19937 random(7);
    Bytes data(3750000);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    const std::string standard = encode_base64(data);

    std::string url_safe = standard;
    for (char& ch : url_safe) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
    std::string wrapped;
    for (std::size_t i = 0; i < standard.size(); i += 76) wrapped += standard.substr(i, 76) + "\r\n";
    std::string garbage(5000000, '\0');
    for (char& ch : garbage) ch = static_cast<char>(random());
    garbage[0] = '\x80';

    const RgbaImage big = noise(1000, 1000, 9);
    const Bytes big_png = encode_png(big);
    ASSERT_FALSE(big_png.empty());

    struct Case {
        std::string name;
        std::string text;  // after the comma
        std::optional<Bytes> expected;
        bool picture = false;
    };
    const std::vector<Case> cases = {
        {"5 MB standard", standard, data},
        {"5 MB URL-safe", url_safe, data},
        {"5 MB wrapped in CRLF lines", wrapped, data},
        {"5 MB with one space at the end", standard + " ", std::nullopt},
        {"5 MB of random bytes", garbage, std::nullopt},
        {"5 MB of padding and line breaks", [] {
             std::string s;
             while (s.size() < 5000000) s += "=\r\n";
             return s;
         }(), Bytes{}},
        {"5 MB picture", encode_base64(big_png), big_png, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string qr = "data:image/png;base64," + c.text;
        const auto start = Clock::now();
        const auto bytes = qr_bytes(qr);
        const double qr_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        EXPECT_TRUE(bytes == c.expected);
        EXPECT_TRUE(decode_base64(c.text) == c.expected);

        const auto image_start = Clock::now();
        const auto image = bytes ? decode_image(*bytes) : std::nullopt;
        const double image_ms = std::chrono::duration<double, std::milli>(Clock::now() - image_start).count();
        EXPECT_EQ(image.has_value(), c.picture);
        if (image) {
            EXPECT_TRUE(image->pixels == big.pixels);
        }
        std::cout << "[ qr       ] " << c.name << " (" << qr.size() << " bytes): qr_bytes " << qr_ms
                  << " ms, picture " << image_ms << " ms\n";
    }
    // Without a comma nothing is decoded at all.
    EXPECT_FALSE(qr_bytes(standard).has_value());
}

}  // namespace
}  // namespace orvel
