// A shop for the far end of a shaped link: `count` products with heroes of 100-300 KB (noise, so
// PNG cannot shrink them), answered with ETag / Last-Modified / no-cache and 304 like the demo
// service, the same wall as an HTML page for a browser, and GET /stats for what it sent (the
// pictures, and the catalogue and page bodies that name them).
//
//   bench_slow_shop <bind address> <port> <count>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "image/image.hpp"
#include "picture_answers.hpp"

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
    std::vector<std::vector<std::uint8_t>> pictures;
    nlohmann::json products = nlohmann::json::array();
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
        pictures.push_back(hero_png(i));
        total += pictures.back().size();
        products.push_back({{"app", "app" + std::to_string(i)}, {"name", "产品 " + std::to_string(i)},
                            {"tagline", "随时随地记录灵感"}, {"hero", "/img/hero-" + std::to_string(i) + ".png"}});
    }
    std::fprintf(stderr, "%d heroes, %zu bytes in all\n", count, total);
    const std::string modified = orvel::demo::http_date(std::chrono::system_clock::now());
    std::atomic<std::size_t> picture_bytes{0}, picture_requests{0}, not_modified{0}, catalogue_bytes{0}, page_bytes{0};

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server.Get("/api/catalog", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(nlohmann::json{{"products", products}}.dump(), "application/json");
        catalogue_bytes += res.body.size();
    });
    server.Get("/api/site", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"brand":"慢速链路"})", "application/json");
    });
    server.Get(R"(/img/hero-(\d+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
        const auto i = static_cast<std::size_t>(std::stoul(req.matches[1].str()));
        if (i >= pictures.size()) {
            res.status = 404;
            return;
        }
        orvel::demo::answer_picture(req, res, pictures[i], modified);
        ++picture_requests;
        if (res.status == 304) ++not_modified;
        else picture_bytes += pictures[i].size();
    });
    server.Get("/wall.html", [&](const httplib::Request& req, httplib::Response& res) {
        const int first = req.has_param("first") ? std::atoi(req.get_param_value("first").c_str()) : 3;
        res.set_header("Cache-Control", "no-cache");
        res.set_content(timed_wall(products, first), "text/html; charset=utf-8");
        page_bytes += res.body.size();
    });
    server.Get("/stats", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(nlohmann::json{{"pictureBytes", picture_bytes.load()},
                                       {"pictureRequests", picture_requests.load()},
                                       {"notModified", not_modified.load()},
                                       {"catalogueBytes", catalogue_bytes.load()},
                                       {"pageBytes", page_bytes.load()}}
                            .dump(),
                        "application/json");
    });
    if (!server.listen(argv[1], std::atoi(argv[2]))) return 1;
}
