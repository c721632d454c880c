// What a resting window costs: the client's own window and frame loop is brought into one state and
// left alone, and the whole process's CPU time over the next seconds is read (the shop runs in a
// child process, so its work is not counted).
//
//   bench_resting <state> [seconds]     seconds defaults to 10
//
// States:
//   wall         the wall of a small catalogue, nothing happening
//   account      the account window open, no field focused
//   unreachable  the service cannot be reached: the catalogue load failed, its loading state stays
//   field        the server address field focused (clicked), nobody typing
//   awaiting     an order reported as paid, awaiting the operator's confirmation
//
// Each state is measured once its animation has settled (a few seconds after it is reached; the
// field after the caret's blink timeout). Run under a display (xvfb-run); see run.sh.
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "child_shop.hpp"
#include "app/app.hpp"
#include "app/intents.hpp"
#include "files/local_files.hpp"
#include "item_hooks.hpp"
#include "shell/window_shell.hpp"
#include "shop_window.hpp"
#include "temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A small catalogue whose orders are reported as awaiting confirmation once paid.
void fill_shop(orvel::testing::TestShop& shop) {
    nlohmann::json products = nlohmann::json::array();
    for (int i = 0; i < 4; ++i) {
        products.push_back({{"app", "app" + std::to_string(i)},
                            {"name", "产品 " + std::to_string(i)},
                            {"tagline", "随时随地记录灵感,多设备同步"},
                            {"plans", {{{"id", "m"}, {"name", "月付"}, {"price", 19.9}}}}});
    }
    shop.set_catalog({{"products", products}});
    shop.set_order_status("await_confirm");
}

// Where the server address field was drawn, for the click that focuses it.
class FieldFinder final : public orvel::ItemObserver {
public:
    void item_add(ImGuiID id, const ImRect& bb, const ImGuiLastItemData* data) override {
        last_id_ = id;
        last_rect_ = data ? data->Rect : bb;
    }
    void item_info(ImGuiID id, const char* label, ImGuiItemStatusFlags) override {
        if (id == last_id_ && label && std::string(label) == "##server") rect = last_rect_;
    }
    std::optional<ImRect> rect;

private:
    ImGuiID last_id_ = 0;
    ImRect last_rect_;
};

// Steps into the state on the window thread (between frames, through the app's own intents), then
// a watcher thread measures while the loop rests.
struct Run {
    std::string state;
    double seconds = 10;
    std::filesystem::path files_dir;
    FieldFinder finder;
    int step = 0;
    std::atomic<bool> reached{false};
    std::atomic<int> frames{0};

    bool after_frame(orvel::App& app, orvel::UiContext& ui) {
        ++frames;
        if (reached) return true;
        orvel::Intents intents;
        const bool loaded = app.catalogue.requested && !app.catalogue.loading();
        if (state == "unreachable" || state == "wall") {
            if (loaded) reached = true;
        } else if (state == "account") {
            if (loaded && step == 0) {
                intents.open_account = true;
                step = 1;
            } else if (step == 1) {
                reached = true;
            }
        } else if (state == "field") {
            if (loaded && step == 0) {
                orvel::set_item_observer(&finder);
                intents.open_server = true;
                step = 1;
            } else if (step == 1 && finder.rect) {
                // A real click, queued as the window's callbacks would queue it.
                ImGuiIO& io = ImGui::GetIO();
                io.AddMousePosEvent(finder.rect->GetCenter().x, finder.rect->GetCenter().y);
                io.AddMouseButtonEvent(0, true);
                io.AddMouseButtonEvent(0, false);
                orvel::set_item_observer(nullptr);
                step = 2;
            } else if (step == 2 && ImGui::GetCurrentContext()->ActiveId != 0) {
                reached = true;
            }
        } else if (state == "awaiting") {
            if (loaded && step == 0 && !app.catalogue.products.empty()) {
                intents.open_product = app.catalogue.products.front().app;
                step = 1;
            } else if (step == 1) {
                intents.buy_plan = "m";
                step = 2;
            } else if (step == 2 && app.order.order() && !app.foreground.busy) {
                intents.report_paid = true;
                step = 3;
            } else if (step == 3 && app.order.phase() == orvel::OrderPhase::AwaitConfirm) {
                reached = true;
            }
        }
        orvel::apply_intents(app, ui, intents);
        if (!reached) ui.request_repaint_after(std::chrono::milliseconds(50));
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_resting wall|account|unreachable|field|awaiting [seconds]\n");
        return 2;
    }
    auto run = std::make_shared<Run>();
    run->state = argv[1];
    if (argc == 3) run->seconds = std::atof(argv[2]);

    orvel::testing::TempDir dir;
    const std::string url = run->state == "unreachable" ? "http://127.0.0.1:1" : orvel::bench::serve_shop_in_child(fill_shop);
    if (run->state == "awaiting") orvel::save_account(dir / std::string(orvel::ACCOUNT_FILE_NAME), "a@example.com", "tok");
    run->files_dir = dir.path();

    // The measurement runs beside the loop, which may sleep the whole time.
    std::thread([run] {
        while (!run->reached) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Past any animation that settles: the caret's blink timeout, the last frames after a change.
        std::this_thread::sleep_for(std::chrono::seconds(run->state == "field" ? 6 : 2));
        const int frames0 = run->frames;
        const double cpu0 = process_cpu_seconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(run->seconds));
        const double cpu = process_cpu_seconds() - cpu0;
        std::printf("%s: CPU %.3f s over %.0f s, %d frames\n", run->state.c_str(), cpu, run->seconds,
                    run->frames - frames0);
        orvel::bench::end_run(run->files_dir);
        std::_Exit(0);
    }).detach();

    orvel::FrameHooks hooks;
    hooks.after_frame = [run](orvel::App& app, orvel::UiContext& ui) { return run->after_frame(app, ui); };
    return orvel::bench::run_window_against(url, dir.path(), hooks);
}
