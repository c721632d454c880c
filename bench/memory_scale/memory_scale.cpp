// The client's real window against bench_memory_shop: the wall browsed from the top to the end
// and back, and optionally every product page opened one after another; the resident memory
// (RSS, PSS) read once every picture has arrived. Figures, not checks (see run).
//
//   bench_memory_scale <shop address> wall <count>    the wall down fast, back up at one screen a
//                                                   second, counting placeholders on the way up
//   bench_memory_scale <shop address> pages <count>   the same, then every product page in turn
//
// Prints one line of `key=value` figures. Run under a display (xvfb-run).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "resident_memory.hpp"
#include "shop_window.hpp"
#include "temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Whole wheel notches per frame at the fast pace; Dear ImGui scrolls 75 pixels a notch here.
constexpr float FAST_NOTCHES = 8.0f;
constexpr float NOTCH_PIXELS = 75.0f;
// The slow pass goes up at most this many screens, then jumps to the top: a wall of 600 would take
// four minutes at a screen a second, and the next screens show nothing new.
constexpr int SLOW_SCREENS_MAX = 60;
constexpr double SETTLE_SECONDS = 8.0;

// The window that scrolls the wall: the one with the most to scroll.
ImGuiWindow* wall_window() {
    ImGuiWindow* best = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && (!best || w->ScrollMax.y > best->ScrollMax.y)) best = w;
    return best;
}

bool pictures_idle(const orvel::App& app) {
    const auto& images = app.images;
    if (images.downloads->workers() > 0 || !images.queue->empty() || !images.uploading.empty()) return false;
    return std::none_of(images.entries.begin(), images.entries.end(),
                        [](const auto& e) { return e.second.kind == orvel::ImageState::Kind::Loading; });
}

int count_kind(const orvel::App& app, orvel::ImageState::Kind kind) {
    return static_cast<int>(std::count_if(app.images.entries.begin(), app.images.entries.end(),
                                          [kind](const auto& e) { return e.second.kind == kind; }));
}

struct Run {
    int count = 0;
    bool pages = false;
    std::filesystem::path files_dir;

    enum class Phase { Catalogue, Down, Arrive, Up, Top, Settle, Page, PageBack, PagesSettle } phase = Phase::Catalogue;
    Clock::time_point phase_start = Clock::now();
    Clock::time_point last_frame = Clock::now();
    float up_travelled = 0;
    int slow_frames = 0;
    int placeholder_frames = 0;
    int page = 0;
    long wall_rss = 0, wall_pss = 0;

    void enter(Phase p) {
        phase = p;
        phase_start = Clock::now();
    }
    double in_phase() const { return std::chrono::duration<double>(Clock::now() - phase_start).count(); }

    static void wheel(float notches) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(550, 500);
        io.AddMouseWheelEvent(0.0f, notches);
    }

    // Quiet long enough for far textures to go (the client lets them go 5 s after they were last
    // near) and for the heap to be trimmed. Builds from before the budget simply wait as long.
    bool settled(const orvel::App& app) const { return in_phase() > SETTLE_SECONDS && pictures_idle(app); }

    bool after_frame(orvel::App& app, orvel::UiContext& ui) {
        const auto now = Clock::now();
        const float dt = std::chrono::duration<float>(now - last_frame).count();
        last_frame = now;
        ui.request_repaint_after(16ms);
        ImGuiWindow* wall = wall_window();
        const float screen = ImGui::GetIO().DisplaySize.y;
        switch (phase) {
        case Phase::Catalogue:
            if (static_cast<int>(app.catalogue.products.size()) == count && wall && wall->ScrollMax.y > 0) enter(Phase::Down);
            if (in_phase() > 60) return fail("no catalogue");
            break;
        case Phase::Down:
            if (wall->Scroll.y >= wall->ScrollMax.y - 1) enter(Phase::Arrive);
            else wheel(-FAST_NOTCHES);
            break;
        case Phase::Arrive:
            // Every picture has been shown once (and so is on disk) when none is loading any more.
            if (count_kind(app, orvel::ImageState::Kind::Loading) == 0 && static_cast<int>(app.images.entries.size()) >= count &&
                pictures_idle(app) && in_phase() > 1.0)
                enter(Phase::Up);
            if (in_phase() > 300) return fail("pictures did not arrive");
            break;
        case Phase::Up: {
            // A frame in which a card in sight had no picture although its copy was on disk.
            ++slow_frames;
            if (app.images.loading_in_view) ++placeholder_frames;
            const float step = std::min(dt, 0.1f) * screen;  // a screen a second
            up_travelled += step;
            if (wall->Scroll.y <= 0 || up_travelled >= SLOW_SCREENS_MAX * screen) enter(Phase::Top);
            else wheel(step / NOTCH_PIXELS);
            break;
        }
        case Phase::Top:
            if (wall->Scroll.y <= 0) enter(Phase::Settle);
            else wheel(FAST_NOTCHES * 4);
            break;
        case Phase::Settle:
            ui.request_repaint_after(250ms);
            if (!settled(app)) break;
            wall_rss = orvel::bench::resident_kib();
            wall_pss = orvel::bench::proportional_kib();
            if (!pages) return finish(app, 0, 0);
            enter(Phase::Page);
            break;
        case Phase::Page: {
            const auto& product = app.catalogue.products[static_cast<std::size_t>(page)];
            if (!app.nav.selected) app.nav.selected = product.app;
            // Shown once its hero and every section picture is.
            bool shown = app.images.entries.count(product.hero) && app.images.entries.at(product.hero).kind == orvel::ImageState::Kind::Ready;
            for (const auto& section : product.intro)
                shown = shown && app.images.entries.count(section.image) &&
                        app.images.entries.at(section.image).kind == orvel::ImageState::Kind::Ready;
            if ((shown && in_phase() > 0.3) || in_phase() > 30) {
                app.nav.selected.reset();
                enter(Phase::PageBack);
            }
            break;
        }
        case Phase::PageBack:
            if (in_phase() < 0.3) break;
            if (++page < count) enter(Phase::Page);
            else enter(Phase::PagesSettle);
            break;
        case Phase::PagesSettle:
            ui.request_repaint_after(250ms);
            if (!settled(app)) break;
            return finish(app, orvel::bench::resident_kib(), orvel::bench::proportional_kib());
        }
        return true;
    }

    bool fail(const char* why) {
        std::printf("failed=%s\n", why);
        return finish_quietly();
    }

    bool finish(const orvel::App& app, long pages_rss, long pages_pss) {
        std::printf("products=%d rss_kib=%ld pss_kib=%ld slow_frames=%d placeholder_frames=%d pictures=%zu textures=%d",
                    count, wall_rss, wall_pss, slow_frames, placeholder_frames, app.images.entries.size(),
                    count_kind(app, orvel::ImageState::Kind::Ready));
        if (pages) std::printf(" pages_rss_kib=%ld pages_pss_kib=%ld", pages_rss, pages_pss);
        std::printf("\n");
        return finish_quietly();
    }

    bool finish_quietly() const { return orvel::bench::end_run(files_dir); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_memory_scale <shop address> wall|pages <count>\n");
        return 2;
    }
    auto run = std::make_shared<Run>();
    run->pages = std::string(argv[2]) == "pages";
    run->count = std::atoi(argv[3]);
    orvel::testing::TempDir dir;
    run->files_dir = dir.path();
    return orvel::bench::run_window_against(argv[1], dir.path(),
                                            [run](orvel::App& app, orvel::UiContext& ui) { return run->after_frame(app, ui); });
}
