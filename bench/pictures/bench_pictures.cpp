// The wall of a large catalogue in the real window: a loopback shop with N products, each with its
// own 1440 x 640 PNG hero, against the client's state and frame loop (the shell's loop, repeated
// here so the figures can be taken from inside the window thread).
//
//   bench_pictures heroes <count>    window-thread CPU from the first frame until every picture is
//                                    shown, the longest frame meanwhile, resident memory afterwards
//   bench_pictures empty <seconds>   window-thread CPU over that long with an empty catalogue
//   a third argument keeps the window open that many seconds afterwards (for a screenshot)
//
// Run under a display (xvfb-run); see run.sh.
#include <GLFW/glfw3.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/theme.hpp"
#include "files/local_files.hpp"
#include "image/image.hpp"
#include "shell/window_shell.hpp"
#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"
#include "temp_dir.hpp"
#include "test_shop.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int DISTINCT_PICTURES = 12;

class BenchWaker final : public orvel::Waker {
public:
    void wake() override {
        woken_.store(true);
        glfwPostEmptyEvent();
    }
    bool take() { return woken_.exchange(false); }

private:
    std::atomic<bool> woken_{false};
};

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double rss_mb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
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
        return e.second.kind == orvel::ImageState::Kind::Ready;
    }));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_pictures heroes <count> | empty <seconds>\n");
        return 2;
    }
    const bool heroes = std::string(argv[1]) == "heroes";
    const int count = heroes ? std::atoi(argv[2]) : 0;
    const double empty_seconds = heroes ? 0.0 : std::atof(argv[2]);
    const double hold_seconds = argc > 3 ? std::atof(argv[3]) : 0.0;

    orvel::testing::TestShop shop;
    nlohmann::json products = nlohmann::json::array();
    if (heroes) {
        std::vector<std::string> pictures;
        for (int i = 0; i < DISTINCT_PICTURES; ++i) pictures.push_back(hero_png(i));
        for (int i = 0; i < count; ++i) {
            const std::string name = "hero-" + std::to_string(i) + ".png";
            shop.set_image(name, pictures[static_cast<std::size_t>(i % DISTINCT_PICTURES)]);
            products.push_back({{"app", "app" + std::to_string(i)},
                                {"name", "产品 " + std::to_string(i)},
                                {"tagline", "随时随地记录灵感,多设备同步"},
                                {"hero", "/img/" + name}});
        }
    }
    shop.set_catalog({{"products", products}});
    orvel::testing::TempDir dir;
    orvel::save_server(dir / std::string(orvel::SETTINGS_FILE_NAME), shop.url());

    orvel::keep_large_blocks_returnable();  // as the client's window shell does
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(960, 880, "bench", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    auto waker = std::make_shared<BenchWaker>();
    orvel::UiContext ui(waker);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 150");
    {
        orvel::App app = orvel::App::create(ui, dir.path());
        const double cpu0 = thread_cpu_seconds();
        const auto t0 = Clock::now();
        double longest_ms = 0;
        int frames = 0;
        int settle = 4;
        int after_done = -1;  // frames drawn since every picture was ready
        while (!glfwWindowShouldClose(window)) {
            const auto f0 = Clock::now();
            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplGlfw_NewFrame();
            ImGui::NewFrame();
            app.update(ui);
            ImGui::Render();
            int fb_w = 0, fb_h = 0;
            glfwGetFramebufferSize(window, &fb_w, &fb_h);
            glViewport(0, 0, fb_w, fb_h);
            const ImVec4 clear = ImGui::ColorConvertU32ToFloat4(orvel::rgb(orvel::palette::panel));
            glClearColor(clear.x, clear.y, clear.z, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(window);
            ++frames;
            longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(Clock::now() - f0).count());

            const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
            if (heroes && after_done < 0 && ready_pictures(app) == count) after_done = 0;
            if (after_done >= 0 && ++after_done > 2) break;  // the last textures have been uploaded
            if (!heroes && elapsed >= empty_seconds) break;
            if (elapsed > 120) {
                std::printf("gave up after 120 s with %d of %d pictures\n", ready_pictures(app), count);
                return 1;
            }

            auto deadline = ui.take_repaint_deadline();
            if (!heroes) deadline = deadline ? std::min(*deadline, t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(empty_seconds))) : t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(empty_seconds));
            if (settle > 0) {
                --settle;
                glfwPollEvents();
            } else if (deadline) {
                const double seconds = std::chrono::duration<double>(*deadline - Clock::now()).count();
                if (seconds > 0) glfwWaitEventsTimeout(seconds);
                else glfwPollEvents();
            } else {
                glfwWaitEvents();
            }
            if (waker->take()) settle = 4;
        }
        const double cpu = thread_cpu_seconds() - cpu0;
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        if (heroes) {
            // Let the download threads end and the renderer settle before reading memory.
            for (int i = 0; i < 20 + static_cast<int>(hold_seconds * 20); ++i) {
                ImGui_ImplOpenGL3_NewFrame();
                ImGui_ImplGlfw_NewFrame();
                ImGui::NewFrame();
                app.update(ui);
                ImGui::Render();
                ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
                glfwSwapBuffers(window);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::printf("heroes %d: window-thread CPU %.3f s over %.2f s until every picture was shown, %d frames, "
                        "longest frame %.1f ms, RSS afterwards %.0f MB\n",
                        count, cpu, wall, frames, longest_ms, rss_mb());
        } else {
            std::printf("empty catalogue: window-thread CPU %.3f s over %.2f s, %d frames, longest frame %.1f ms\n", cpu,
                        wall, frames, longest_ms);
        }
        std::fflush(stdout);
    }
    // Download threads are detached; end without library teardown underneath them, as the client does.
    std::_Exit(0);
}
