// The client's window against a shop across a bad link (see run): seconds from the first frame until
// the heroes of the first screen are drawn and until every product's hero is, and how many never
// came. A picture counts only once it is drawable (Ready); what the client does with one that has
// not come yet (waiting, failed, trying again) is left to the client, so the figures stay
// comparable however it handles a failure. The files folder is given, so a second start finds what
// the first one kept.
//
//   bench_bad_link <shop address> <files folder> [file made at the first frame]
//
// One line on standard output, key=value, "-" for a moment that never came:
//   first=7.62 all=107.65 never=0 of=40 stop=110.20 why=all
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "shop_window.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The cards the 1100 x 950 window shows before any scrolling.
constexpr std::size_t FIRST_SCREEN = 3;
// Longer than any wait between tries the client might make: past it, a missing picture is taken
// as never coming.
constexpr double QUIET_LIMIT_S = 90;
constexpr double HARD_LIMIT_S = 600;
// Frames are drawn only when something happens; these keep the clocks above looking while nothing
// does (every picture failed, say).
constexpr auto LOOK_AGAIN = std::chrono::milliseconds(500);

bool ready(const orvel::ImageCache& images, const std::string& reference) {
    const auto it = images.entries.find(reference);
    // A picture let go far from the view had arrived as well.
    return it != images.entries.end() &&
           (it->second.kind == orvel::ImageState::Kind::Ready || it->second.kind == orvel::ImageState::Kind::Released);
}

std::string seconds(double s) {
    if (s < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", s);
    return text;
}

struct Run {
    std::filesystem::path started_file;
    Clock::time_point t0;
    Clock::time_point last_arrival;
    bool started = false;
    std::size_t arrived_so_far = 0;
    double first_screen = -1;
    double all = -1;

    bool report(const orvel::App& app, std::size_t arrived, double elapsed, const char* why) const {
        const std::size_t count = app.catalogue.products.size();
        std::printf("first=%s all=%s never=%zu of=%zu stop=%.2f why=%s\n", seconds(first_screen).c_str(),
                    seconds(all).c_str(), count - arrived, count, elapsed, why);
        std::fflush(stdout);
        return false;
    }

    bool after_frame(orvel::App& app, orvel::UiContext& ui) {
        const auto now = Clock::now();
        if (!started) {
            t0 = now;
            last_arrival = now;
            started = true;
            // The run script times the link's outage from here.
            if (!started_file.empty()) std::ofstream(started_file) << "started\n";
        }
        const double elapsed = std::chrono::duration<double>(now - t0).count();
        const auto& products = app.catalogue.products;
        std::size_t arrived = 0;
        bool first_screen_drawn = !products.empty();
        for (std::size_t i = 0; i < products.size(); ++i) {
            if (ready(app.images, products[i].hero)) ++arrived;
            else if (i < FIRST_SCREEN) first_screen_drawn = false;
        }
        if (arrived > arrived_so_far) {
            arrived_so_far = arrived;
            last_arrival = now;
        }
        if (first_screen < 0 && first_screen_drawn) first_screen = elapsed;
        if (all < 0 && !products.empty() && arrived == products.size()) all = elapsed;

        if (all >= 0) {
            // The checks of kept pictures run after every picture is drawn; they belong to this start.
            const auto& downloads = *app.images.downloads;
            if (downloads.workers() == 0 && downloads.waiting() == 0) return report(app, arrived, elapsed, "all");
            if (elapsed > HARD_LIMIT_S) return report(app, arrived, elapsed, "limit");
            ui.request_repaint_after(std::chrono::milliseconds(50));
            return true;
        }
        if (std::chrono::duration<double>(now - last_arrival).count() > QUIET_LIMIT_S)
            return report(app, arrived, elapsed, "quiet");
        if (elapsed > HARD_LIMIT_S) return report(app, arrived, elapsed, "limit");
        ui.request_repaint_after(LOOK_AGAIN);
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_bad_link <shop address> <files folder> [file made at the first frame]\n");
        return 2;
    }
    auto run = std::make_shared<Run>();
    if (argc == 4) run->started_file = argv[3];
    return orvel::bench::run_window_against(argv[1], argv[2], [run](orvel::App& app, orvel::UiContext& ui) {
        return run->after_frame(app, ui);
    });
}
