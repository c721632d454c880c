// The shop that the memory and link benches run as a process of its own: a catalogue of products,
// their pictures made beforehand and answered with ETag / Last-Modified / no-cache and 304 like the
// demo service, the same wall as an HTML page for a browser, and GET /stats for what it has sent, so
// that the run scripts read the shop's side of a figure from the shop itself.
#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "picture_answers.hpp"

namespace orvel::bench {

// Counted by every shop alike; each shop's /stats tells the ones its run script reads.
struct ShopCounts {
    std::atomic<std::size_t> picture_requests{0};
    std::atomic<std::size_t> not_modified{0};
    std::atomic<std::size_t> picture_bytes{0};  // pictures sent whole: a 304 moves none
    std::atomic<std::size_t> catalogue_bytes{0};
    std::atomic<std::size_t> page_bytes{0};
};

struct ShopDocuments {
    nlohmann::json products = nlohmann::json::array();
    std::string site;  // the body of /api/site
    // A route whose one group is the number of the picture in `pictures`.
    std::string picture_route;
    std::vector<std::vector<std::uint8_t>> pictures;
    // The browser's page; the demo service's wall when not set.
    std::function<std::string(const nlohmann::json& products, const httplib::Request&)> wall;
};

// Answers until the process is ended; false when the address cannot be had.
inline bool serve_shop(const std::string& host, int port, const ShopDocuments& shop,
                       const std::function<nlohmann::json(const ShopCounts&)>& stats) {
    ShopCounts counts;
    // Every picture was made just now, so one date stands for all of them.
    const std::string modified = orvel::demo::http_date(std::chrono::system_clock::now());

    httplib::Server server;
    // A browser opens a handful of connections and the client several downloads at once.
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server.Get("/api/catalog", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(nlohmann::json{{"products", shop.products}}.dump(), "application/json");
        counts.catalogue_bytes += res.body.size();
    });
    server.Get("/api/site", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(shop.site, "application/json");
    });
    server.Get(shop.picture_route, [&](const httplib::Request& req, httplib::Response& res) {
        const auto i = static_cast<std::size_t>(std::stoul(req.matches[1].str()));
        if (i >= shop.pictures.size()) {
            res.status = 404;
            return;
        }
        orvel::demo::answer_picture(req, res, shop.pictures[i], modified);
        ++counts.picture_requests;
        if (res.status == 304) ++counts.not_modified;
        else counts.picture_bytes += shop.pictures[i].size();
    });
    server.Get("/wall.html", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-cache");
        res.set_content(shop.wall ? shop.wall(shop.products, req) : orvel::demo::wall_page(shop.products),
                        "text/html; charset=utf-8");
        counts.page_bytes += res.body.size();
    });
    server.Get("/stats", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(stats(counts).dump(), "application/json");
    });
    return server.listen(host, port);
}

}  // namespace orvel::bench
