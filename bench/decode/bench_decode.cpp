// Decoding one large photograph (4000 x 3000, as a phone or a shop's product shot gives it) for a
// wall card's box (720 x 331.2 pixels at scale 1) the way the client does it: decode_image for the
// box, then shrink to the size that covers it. Each run happens in a child process of its own, so
// its peak resident memory less what it started with is that decode's alone; each figure is the
// median of the runs. The pictures are encoded first and the pixels dropped before any run.
//
//   bench_decode [runs]      (default 5)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "image/image.hpp"
#include "image_writers.hpp"
#include "resident_memory.hpp"

namespace {

constexpr int W = 4000, H = 3000;
constexpr float BOX_W = 720.0f, BOX_H = 331.2f;

// Smooth gradients with fine noise on top: compresses like a photograph, not like a flat drawing.
orvel::RgbaImage photograph() {
    orvel::RgbaImage image{W, H, {}};
    image.pixels.resize(static_cast<std::size_t>(W) * H * 4);
    unsigned seed = 12345;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 24) - 12;
            std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * W + x) * 4];
            p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / W + noise, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / H + noise, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(128 + ((x / 40 + y / 40) % 2) * 60 + noise, 0, 255));
            p[3] = 255;
        }
    return image;
}

struct Figure {
    double ms = 0;
    long peak_kib = 0;
};

// One decode in a child: its wall time and the child's peak resident memory.
Figure measure(const std::vector<std::uint8_t>& bytes, bool reduced) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) std::exit(1);
    const pid_t child = fork();
    if (child == 0) {
        const long before = orvel::bench::resident_kib();
        const auto start = std::chrono::steady_clock::now();
        orvel::RgbaImage out;
        if (reduced) {
            auto decoded = orvel::decode_image(bytes, BOX_W, BOX_H);
            if (!decoded) _exit(2);
            out = orvel::shrink(decoded->image, orvel::cover_size(decoded->full, BOX_W, BOX_H));
        } else {
            auto whole = orvel::decode_image(bytes);
            if (!whole) _exit(2);
            out = orvel::shrink(*whole, orvel::cover_size({whole->width, whole->height}, BOX_W, BOX_H));
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (write(pipe_fds[1], &ms, sizeof ms) != sizeof ms || write(pipe_fds[1], &before, sizeof before) != sizeof before) _exit(1);
        _exit(out.width > 0 ? 0 : 3);
    }
    Figure f;
    long before = 0;
    if (read(pipe_fds[0], &f.ms, sizeof f.ms) != sizeof f.ms || read(pipe_fds[0], &before, sizeof before) != sizeof before)
        std::exit(1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_decode: the decode failed\n");
        std::exit(1);
    }
    // What the decode added: the child starts with the parent's pages it has touched.
    f.peak_kib = usage.ru_maxrss - before;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    orvel::RgbaImage picture = photograph();
    struct Format {
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Format> formats = {
        {"PNG", orvel::encode_png(picture)},
        {"baseline JPEG (q 88)", orvel::encode_jpeg(picture, {.quality = 88})},
        {"progressive JPEG (q 88)", orvel::encode_jpeg(picture, {.quality = 88, .progressive = true})},
        {"lossy WebP (q 80)", orvel::encode_webp(picture, false, 80.0f)},
    };
    picture = {};
    std::printf("%d x %d for a %.0f x %.1f box; median of %d runs, each in a process of its own\n", W, H, BOX_W, BOX_H, runs);
    std::printf("| Format | Bytes | Whole, then shrunk: ms / MB added at peak | For the box: ms / MB added at peak |\n|---|---|---|---|\n");
    for (const Format& format : formats) {
        std::string row = "| " + format.name + " | " + std::to_string(format.bytes.size()) + " |";
        for (bool reduced : {false, true}) {
            std::vector<Figure> figures;
            for (int i = 0; i < runs; ++i) figures.push_back(measure(format.bytes, reduced));
            std::sort(figures.begin(), figures.end(), [](const Figure& a, const Figure& b) { return a.ms < b.ms; });
            const double ms = figures[figures.size() / 2].ms;
            std::sort(figures.begin(), figures.end(), [](const Figure& a, const Figure& b) { return a.peak_kib < b.peak_kib; });
            const double mb = figures[figures.size() / 2].peak_kib / 1024.0;
            char cell[64];
            std::snprintf(cell, sizeof cell, " %.0f / %.0f |", ms, mb);
            row += cell;
        }
        std::printf("%s\n", row.c_str());
    }
    return 0;
}
