// A loopback shop for the memory figures: `count` products, each with its own 1440 x 640 hero and
// `sections` highlight sections with pictures of their own, every picture distinct; answered with
// ETag / Last-Modified / no-cache and 304 like the demo service, and the same wall as an HTML page
// for a browser. GET /stats tells how many picture requests it has answered.
//
//   bench_memory_shop <port> <count> <sections>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "image/image.hpp"
#include "picture_shop.hpp"

namespace {

constexpr int WIDTH = 1440;
constexpr int HEIGHT = 640;

// A photo-like picture of its own for every number: a gradient whose hue and waves follow the
// number, with thin diagonal lines, so no two pictures (and no two PNG files) are alike.
std::vector<std::uint8_t> picture_png(int n) {
    orvel::RgbaImage image{WIDTH, HEIGHT, std::vector<std::uint8_t>(static_cast<std::size_t>(WIDTH) * HEIGHT * 4)};
    std::vector<float> column(WIDTH);
    for (int x = 0; x < WIDTH; ++x) column[static_cast<std::size_t>(x)] = std::sin(x * 0.004f + static_cast<float>(n) * 0.7f);
    const int spacing = 7 + n % 5;
    for (int y = 0; y < HEIGHT; ++y) {
        const float row = std::cos(y * 0.006f + static_cast<float>(n) * 0.3f);
        std::uint8_t* p = image.pixels.data() + static_cast<std::size_t>(y) * WIDTH * 4;
        for (int x = 0; x < WIDTH; ++x, p += 4) {
            const float glow = 0.5f + 0.25f * (column[static_cast<std::size_t>(x)] + row);
            const bool line = (x + y + n * 3) % spacing < 2;
            p[0] = static_cast<std::uint8_t>(line ? 235 : 20 + 90 * glow + (n * 37) % 60);
            p[1] = static_cast<std::uint8_t>(line ? 235 : 60 + 140 * glow * ((n % 3) + 1) / 3);
            p[2] = static_cast<std::uint8_t>(line ? 235 : 50 + 120 * (1 - glow) + (n * 11) % 40);
            p[3] = 255;
        }
    }
    return orvel::encode_png(image);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_memory_shop <port> <count> <sections>\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const int sections = std::atoi(argv[3]);
    const int pictures_in_all = count * (1 + sections);
    orvel::bench::ShopDocuments shop;
    shop.site = R"({"brand":"内存测量"})";
    shop.picture_route = R"(/img/(\d+)\.png)";
    auto& pictures = shop.pictures;
    pictures.resize(static_cast<std::size_t>(pictures_in_all));
    {
        // Made side by side: hundreds of pictures take a while on one core.
        std::atomic<int> next{0};
        std::vector<std::thread> makers;
        for (unsigned t = 0; t < std::max(1u, std::min(6u, std::thread::hardware_concurrency())); ++t)
            makers.emplace_back([&] {
                for (int i; (i = next++) < pictures_in_all;) pictures[static_cast<std::size_t>(i)] = picture_png(i);
            });
        for (auto& m : makers) m.join();
    }
    std::size_t total = 0;
    for (const auto& p : pictures) total += p.size();
    for (int i = 0; i < count; ++i) {
        nlohmann::json intro = nlohmann::json::array();
        for (int s = 0; s < sections; ++s)
            intro.push_back({{"title", "亮点 " + std::to_string(s + 1)},
                             {"body", "一段介绍文字,说明这个功能为什么好用。"},
                             {"image", "/img/" + std::to_string(count + i * sections + s) + ".png"}});
        shop.products.push_back({{"app", "app" + std::to_string(i)},
                                 {"name", "产品 " + std::to_string(i)},
                                 {"tagline", "随时随地记录灵感,多设备同步"},
                                 {"hero", "/img/" + std::to_string(i) + ".png"},
                                 {"intro", intro}});
    }
    std::fprintf(stderr, "%d products, %d pictures, %zu bytes in all\n", count, pictures_in_all, total);
    const bool served = orvel::bench::serve_shop("127.0.0.1", std::atoi(argv[1]), shop, [](const orvel::bench::ShopCounts& counts) {
        return nlohmann::json{{"pictureRequests", counts.picture_requests.load()}, {"notModified", counts.not_modified.load()}};
    });
    if (!served) return 1;
}
