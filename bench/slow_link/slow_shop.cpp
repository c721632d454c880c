// A shop for the far end of a shaped link: `count` products with heroes of 100-300 KB (noise, so
// PNG cannot shrink them), answered with ETag / Last-Modified / no-cache and 304 like the demo
// service, the same wall as an HTML page for a browser, and GET /stats for what it sent (the
// pictures, and the catalogue and page bodies that name them).
//
//   bench_slow_shop <bind address> <port> <count>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "image/image.hpp"
#include "picture_shop.hpp"

namespace {

std::vector<std::uint8_t> hero_png(int i) {
    // 260-600 pixels wide, 170 high, three noisy bytes a pixel: about 130-310 KB.
    const int width = 260 + (i * 37) % 341;
    const int height = 170;
    orvel::RgbaImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4))};
    std::mt19937 random(static_cast<unsigned>(i) + 1);
    for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
        const unsigned bits = random();
        image.pixels[p] = static_cast<std::uint8_t>(bits);
        image.pixels[p + 1] = static_cast<std::uint8_t>(bits >> 8);
        image.pixels[p + 2] = static_cast<std::uint8_t>(bits >> 16);
        image.pixels[p + 3] = 255;
    }
    return orvel::encode_png(image);
}

// The browser's page, with a script that notes when the first screen's and all pictures have loaded.
// #t is filled once every picture has loaded; #p is kept up to date on every load and error, so a
// page dumped while pictures are still missing (the browser's time limit) still tells how many came.
std::string timed_wall(const nlohmann::json& products, int first_screen) {
    std::string page = orvel::demo::wall_page(products);
    const std::string script =
        "<pre id=\"t\"></pre><pre id=\"p\"></pre><script>const imgs=[...document.images];const done=new Set();"
        "let first=-1,last=-1,failed=0;"
        "const show=()=>{document.getElementById('p').textContent='loaded '+done.size+' failed '+failed+' of '+"
        "imgs.length+' first '+first.toFixed(0)+' last '+last.toFixed(0);};"
        "const note=(i)=>{done.add(i);last=performance.now();let f=true;for(let k=0;k<" + std::to_string(first_screen) +
        "&&k<imgs.length;k++)if(!done.has(k))f=false;"
        "if(f&&first<0)first=performance.now();show();if(done.size===imgs.length)"
        "document.getElementById('t').textContent='first '+first.toFixed(0)+' all '+performance.now().toFixed(0);};"
        "imgs.forEach((im,i)=>{if(im.complete&&im.naturalWidth)note(i);else{im.addEventListener('load',()=>note(i));"
        "im.addEventListener('error',()=>{++failed;show();});}});show();"
        "</script>";
    page.insert(page.find("</body>"), script);
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_slow_shop <bind address> <port> <count>\n");
        return 2;
    }
    const int count = std::atoi(argv[3]);
    orvel::bench::ShopDocuments shop;
    shop.site = R"({"brand":"慢速链路"})";
    shop.picture_route = R"(/img/hero-(\d+)\.png)";
    shop.wall = [](const nlohmann::json& products, const httplib::Request& req) {
        const int first = req.has_param("first") ? std::atoi(req.get_param_value("first").c_str()) : 3;
        return timed_wall(products, first);
    };
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
        shop.pictures.push_back(hero_png(i));
        total += shop.pictures.back().size();
        shop.products.push_back({{"app", "app" + std::to_string(i)}, {"name", "产品 " + std::to_string(i)},
                                 {"tagline", "随时随地记录灵感"}, {"hero", "/img/hero-" + std::to_string(i) + ".png"}});
    }
    std::fprintf(stderr, "%d heroes, %zu bytes in all\n", count, total);
    const bool served = orvel::bench::serve_shop(argv[1], std::atoi(argv[2]), shop, [](const orvel::bench::ShopCounts& counts) {
        return nlohmann::json{{"pictureBytes", counts.picture_bytes.load()},
                              {"pictureRequests", counts.picture_requests.load()},
                              {"notModified", counts.not_modified.load()},
                              {"catalogueBytes", counts.catalogue_bytes.load()},
                              {"pageBytes", counts.page_bytes.load()}};
    });
    if (!served) return 1;
}
