// CPU time per frame of the product wall and the product page, next to frames with nothing to draw,
// in the same 1100 x 950 window. The app runs headless with its catalogue injected, so no request is
// made; the program's own settings (no item hooks) are restored after start-up.
//
//   bench_frames [frames]     (default 500)
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <string>

#include "headless_ui.hpp"
#include "temp_dir.hpp"

namespace {

using orvel::App;
using orvel::ImageState;
using orvel::Product;
using orvel::testing::HeadlessUi;

constexpr ImVec2 WINDOW(1100.0f, 950.0f);
constexpr int PICTURES = 10;

struct Figures {
    double cpu_ms;
    double wall_ms;
};

Figures measure(int frames, const std::function<void()>& frame) {
    for (int i = 0; i < 30; ++i) frame();  // glyphs of new sizes are baked on first use
    const std::clock_t c0 = std::clock();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) frame();
    const auto t1 = std::chrono::steady_clock::now();
    const std::clock_t c1 = std::clock();
    return {1000.0 * static_cast<double>(c1 - c0) / CLOCKS_PER_SEC / frames,
            std::chrono::duration<double, std::milli>(t1 - t0).count() / frames};
}

void report(const char* what, Figures f) {
    const ImDrawData* dd = ImGui::GetDrawData();
    std::printf("  %-46s %8.3f ms CPU  %8.3f ms wall  %6d vertices\n", what, f.cpu_ms, f.wall_ms,
                dd ? dd->TotalVtxCount : 0);
}

// Ready pictures for the references "pic0".."pic9", so visible cards paint real textures.
void add_pictures(HeadlessUi& h) {
    orvel::RgbaImage image{64, 36, std::vector<std::uint8_t>(64 * 36 * 4, 180)};
    for (int i = 0; i < PICTURES; ++i) {
        const std::string ref = "pic" + std::to_string(i);
        ImageState state;
        state.kind = ImageState::Kind::Ready;
        state.texture.emplace("img:" + ref, image, h.ui().textures());
        h.app().images.entries.insert_or_assign(ref, std::move(state));
    }
}

std::vector<Product> wall_products(int count) {
    std::vector<Product> list;
    for (int i = 0; i < count; ++i) {
        Product p;
        p.app = "app" + std::to_string(i);
        p.name = "产品 " + std::to_string(i) + " 云笔记";
        p.tagline = "随时随地记录灵感,多设备同步";
        p.hero = "pic" + std::to_string(i % PICTURES);
        list.push_back(std::move(p));
    }
    return list;
}

Product table_product(int tiers, int features) {
    Product p;
    p.app = "suite";
    p.name = "办公套件";
    p.tagline = "文档、表格与演示";
    p.desc = "一套覆盖日常办公的工具。";
    p.hero = "pic0";
    for (int j = 0; j < tiers; ++j)
        p.compare.tiers.push_back({"档位 " + std::to_string(j), "¥" + std::to_string(10 * j), "每月", "plan" + std::to_string(j)});
    const char* cells[] = {"✓", "—", "10 GB", ""};
    for (int i = 0; i < features; ++i) {
        orvel::CmpFeature f{"功能 " + std::to_string(i), {}};
        for (int j = 0; j < tiers; ++j) f.values.push_back(cells[(i + j) % 4]);
        p.compare.features.push_back(std::move(f));
    }
    return p;
}

// The central scroll area, to look at the middle of a long wall.
ImGuiWindow* scroll_area() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string(w->Name).find("/scroll_") != std::string::npos) return w;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    orvel::testing::TempDir dir;
    HeadlessUi h(dir.path(), WINDOW);
    orvel::set_item_observer(nullptr);  // the program runs without item hooks
    App& app = h.app();
    app.catalogue.requested = true;  // no catalogue load: everything is injected
    add_pictures(h);
    const auto app_frame = [&] { h.frame(); };

    std::printf("%d frames, window %.0f x %.0f\n", frames, WINDOW.x, WINDOW.y);
    report("bare ImGui frame (one empty window)", measure(frames, [] {
               ImGui::NewFrame();
               ImGui::SetNextWindowPos(ImVec2(0, 0));
               ImGui::SetNextWindowSize(WINDOW);
               ImGui::Begin("bare", nullptr, ImGuiWindowFlags_NoDecoration);
               ImGui::End();
               ImGui::Render();
           }));
    report("app, empty catalogue (loading state)", measure(frames, app_frame));

    app.catalogue.products = wall_products(300);
    report("wall, 300 products, top", measure(frames, app_frame));
    if (ImGuiWindow* w = scroll_area()) {
        std::printf("  (wall height %.0f)\n", w->ScrollMax.y + w->InnerRect.GetHeight());
        ImGui::SetScrollY(w, w->ScrollMax.y / 2.0f);
        report("wall, 300 products, scrolled to the middle", measure(frames, app_frame));
        ImGui::SetScrollY(w, w->ScrollMax.y);
        report("wall, 300 products, scrolled to the end", measure(frames, app_frame));
        ImGui::SetScrollY(w, 0.0f);
    }

    app.catalogue.products = {table_product(12, 40)};
    app.nav.selected = "suite";
    report("product page, 12 tiers x 40 features, top", measure(frames, app_frame));
    if (ImGuiWindow* w = scroll_area()) {
        ImGui::SetScrollY(w, w->ScrollMax.y);
        report("product page, 12 x 40, scrolled to the table", measure(frames, app_frame));
    }
    return 0;
}
