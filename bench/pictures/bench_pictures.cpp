// The wall of a large catalogue in the client's own window and frame loop, against a loopback shop
// with N products, each with its own 1440 x 640 PNG hero. The shop runs in a child process, so the
// resident memory read here is the client's alone; the figures are taken from inside the window
// thread through the loop's hooks.
//
//   bench_pictures heroes <count>    window-thread CPU from the first frame until every picture is
//                                    shown, the longest frame meanwhile, resident memory afterwards
//   bench_pictures empty <seconds>   window-thread CPU over that long with an empty catalogue
//   a third argument keeps the window open that many seconds afterwards (for a screenshot)
//
// Run under a display (xvfb-run); see run.sh.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_shop.hpp"
#include "image/image.hpp"
#include "resident_memory.hpp"
#include "shop_window.hpp"
#include "temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int DISTINCT_PICTURES = 12;

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A photo-like hero with fine detail (thin diagonal lines over a gradient), so down-scaling that
// skips pixels shows as aliasing.
std::string hero_png(int variant) {
    orvel::RgbaImage image{1440, 640, std::vector<std::uint8_t>(1440u * 640u * 4u)};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
            const bool line = ((x + y + variant * 7) % 9) < 2;
            const double glow = 0.5 + 0.5 * std::sin((x * 0.004 + variant) + y * 0.006);
            p[0] = static_cast<std::uint8_t>(line ? 240 : 30 + 60 * glow);
            p[1] = static_cast<std::uint8_t>(line ? 240 : 80 + 120 * glow * ((variant % 3) + 1) / 3);
            p[2] = static_cast<std::uint8_t>(line ? 240 : 70 + 100 * (1 - glow));
            p[3] = 255;
        }
    }
    const auto png = orvel::encode_png(image);
    return {png.begin(), png.end()};
}

int ready_pictures(const orvel::App& app) {
    return static_cast<int>(std::count_if(app.images.entries.begin(), app.images.entries.end(), [](const auto& e) {
        // A picture let go far from the view had arrived as well.
        return e.second.kind == orvel::ImageState::Kind::Ready || e.second.kind == orvel::ImageState::Kind::Released;
    }));
}

// `count` products, each with its own hero picture (a few distinct ones, repeated).
void fill_shop(orvel::testing::TestShop& shop, int count) {
    nlohmann::json products = nlohmann::json::array();
    std::vector<std::string> pictures;
    for (int i = 0; i < std::min(count, DISTINCT_PICTURES); ++i) pictures.push_back(hero_png(i));
    for (int i = 0; i < count; ++i) {
        const std::string name = "hero-" + std::to_string(i) + ".png";
        shop.set_image(name, pictures[static_cast<std::size_t>(i % DISTINCT_PICTURES)]);
        products.push_back({{"app", "app" + std::to_string(i)},
                            {"name", "产品 " + std::to_string(i)},
                            {"tagline", "随时随地记录灵感,多设备同步"},
                            {"hero", "/img/" + name}});
    }
    shop.set_catalog({{"products", products}});
}

// What the hooks measure, from the first frame on.
struct Run {
    bool heroes = false;
    int count = 0;
    double empty_seconds = 0;
    double hold_seconds = 0;
    std::filesystem::path files_dir;

    Clock::time_point t0;
    Clock::time_point frame_start;
    double cpu0 = 0;
    int frames = 0;
    double first_frame_ms = 0;
    double longest_ms = 0;  // after the first frame, which builds the font atlas
    double cpu = -1;        // set when done
    double seconds = 0;
    Clock::time_point done_at;

    void before_frame() {
        frame_start = Clock::now();
        if (frames == 0) {
            t0 = frame_start;
            cpu0 = thread_cpu_seconds();
        }
    }

    bool after_frame(orvel::App& app, orvel::UiContext& ui) {
        const auto now = Clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - frame_start).count();
        if (++frames == 1) first_frame_ms = ms;
        else if (cpu < 0) longest_ms = std::max(longest_ms, ms);
        const double elapsed = std::chrono::duration<double>(now - t0).count();
        if (cpu < 0) {
            // Heroes: every picture is shown and the renderer holds every texture (no CPU copy left).
            const bool done = heroes ? ready_pictures(app) == count && app.images.uploading.empty() : elapsed >= empty_seconds;
            if (!done) {
                if (heroes && elapsed > 120) {
                    std::printf("gave up after 120 s with %d of %d pictures\n", ready_pictures(app), count);
                    return finish();
                }
                if (!heroes) ui.request_repaint_after(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(empty_seconds - elapsed)));
                return true;
            }
            cpu = thread_cpu_seconds() - cpu0;
            seconds = elapsed;
            done_at = now;
        }
        // Let the download threads end and the renderer settle before reading memory.
        if (now - done_at < std::chrono::duration<double>(1.0 + hold_seconds)) {
            ui.request_repaint_after(std::chrono::milliseconds(50));
            return true;
        }
        if (heroes) {
            std::printf("heroes %d: window-thread CPU %.3f s over %.2f s until every picture was shown, %d frames, "
                        "first frame %.1f ms, longest frame after it %.1f ms, resident afterwards %.0f MB\n",
                        count, cpu, seconds, frames, first_frame_ms, longest_ms, orvel::bench::resident_kib() / 1024.0);
        } else {
            std::printf("empty catalogue: window-thread CPU %.3f s over %.2f s, %d frames, first frame %.1f ms, "
                        "longest frame after it %.1f ms, resident afterwards %.0f MB\n",
                        cpu, seconds, frames, first_frame_ms, longest_ms, orvel::bench::resident_kib() / 1024.0);
        }
        return finish();
    }

    bool finish() const { return orvel::bench::end_run(files_dir); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_pictures heroes <count> | empty <seconds> [hold seconds]\n");
        return 2;
    }
    auto run = std::make_shared<Run>();
    run->heroes = std::string(argv[1]) == "heroes";
    run->count = run->heroes ? std::atoi(argv[2]) : 0;
    run->empty_seconds = run->heroes ? 0.0 : std::atof(argv[2]);
    run->hold_seconds = argc > 3 ? std::atof(argv[3]) : 0.0;

    const std::string url = orvel::bench::serve_shop_in_child([count = run->count](orvel::testing::TestShop& shop) { fill_shop(shop, count); });
    orvel::testing::TempDir dir;
    run->files_dir = dir.path();

    orvel::FrameHooks hooks;
    hooks.before_frame = [run] { run->before_frame(); };
    hooks.after_frame = [run](orvel::App& app, orvel::UiContext& ui) { return run->after_frame(app, ui); };
    return orvel::bench::run_window_against(url, dir.path(), hooks);
}
