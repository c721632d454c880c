// The client's window against a shop across the shaped link: seconds from the first frame until
// every picture of the first screen is drawn, and until every picture of the wall is. The files
// folder is given, so a second run finds what the first one kept.
//
//   bench_slow_link <shop address> <files folder>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "shop_window.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    Clock::time_point t0;
    bool started = false;
    double first_screen = -1;
    double all = -1;

    bool after_frame(orvel::App& app, orvel::UiContext& ui) {
        const auto now = Clock::now();
        if (!started) {
            t0 = now;
            started = true;
        }
        const double elapsed = std::chrono::duration<double>(now - t0).count();
        const auto& entries = app.images.entries;
        // A picture let go far from the view had arrived as well.
        const auto ready = std::count_if(entries.begin(), entries.end(), [](const auto& e) {
            return e.second.kind == orvel::ImageState::Kind::Ready || e.second.kind == orvel::ImageState::Kind::Released;
        });
        const auto failed = std::count_if(entries.begin(), entries.end(), [](const auto& e) {
            return e.second.kind == orvel::ImageState::Kind::Failed;
        });
        const bool catalogue = !app.catalogue.products.empty();
        // The frame just drawn had no place on screen still waiting for its picture.
        if (first_screen < 0 && catalogue && ready > 0 && !app.images.loading_in_view) first_screen = elapsed;
        // A picture that failed (the 12 s deadline on a slow link) is settled too: it never comes.
        if (all < 0 && catalogue && ready + failed == static_cast<long>(app.catalogue.products.size())) all = elapsed;
        if (all >= 0 && first_screen >= 0) {
            // The checks of kept pictures run after every picture is drawn; they belong to this start.
            const auto& downloads = *app.images.downloads;
            if (downloads.workers() > 0 || downloads.waiting() > 0) {
                ui.request_repaint_after(std::chrono::milliseconds(50));
                return elapsed <= 300;
            }
            std::printf("first screen %.2f s, all %zu pictures %.2f s (%ld failed; downloads and checks done %.2f s)\n",
                        first_screen, app.catalogue.products.size(), all, static_cast<long>(failed), elapsed);
            std::fflush(stdout);
            return false;
        }
        if (elapsed > 300) {
            std::printf("gave up after 300 s: %ld of %zu pictures\n", static_cast<long>(ready), app.catalogue.products.size());
            std::fflush(stdout);
            return false;
        }
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_slow_link <shop address> <files folder>\n");
        return 2;
    }
    auto run = std::make_shared<Run>();
    return orvel::bench::run_window_against(argv[1], argv[2], [run](orvel::App& app, orvel::UiContext& ui) {
        return run->after_frame(app, ui);
    });
}
