// Writes the logo PNG: orvel-logo-gen <output.png> [size]. The committed assets/logo.png comes
// from `orvel-logo-gen assets/logo.png`.
#include "artwork/logo.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// Exit status 2 means bad arguments, 1 a failed encode or write, and 0 that the finished file is
// in place.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <output.png> [size]\n", argv[0]);
        return 2;
    }
    int size = orvel::art::kLogoSize;
    if (argc == 3) {
        // atoi gives 0 for text that does not start with a number, so such input falls below 16
        // and is refused by the same range check.
        size = std::atoi(argv[2]);
        if (size < 16 || size > 4096) {
            std::fprintf(stderr, "size must be between 16 and 4096\n");
            return 2;
        }
    }
    std::vector<std::uint8_t> png = orvel::encode_png(orvel::art::draw_logo(size));
    if (png.empty()) {
        std::fprintf(stderr, "PNG encoding failed\n");
        return 1;
    }
    // The bytes go to a sibling .tmp file first, and the inner scope closes the stream before the
    // rename, so buffered data is flushed before the file takes its final name.
    std::string tmp = std::string(argv[1]) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        std::remove(tmp.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes\n", argv[1], png.size());
    return 0;
}
