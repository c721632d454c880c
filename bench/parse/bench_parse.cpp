// Reading a catalogue of 5,000 products: the bare JSON parse of the reply bytes next to the same
// parse plus reading the product records out of it, as the catalogue load does.
//
//   bench_parse [products] [runs]     (defaults 5000 and 20; prints the best run of each)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "catalog/catalog.hpp"

namespace {

using nlohmann::json;

// Builds the reply body from the index alone, so equal counts give identical bytes and runs can be
// compared. A count of zero or less skips the loop and yields an empty products array.
std::string catalogue(int products) {
    json list = json::array();
    for (int i = 0; i < products; ++i) {
        const std::string id = "product-" + std::to_string(i);
        json tiers = json::array(), features = json::array();
        // Tier 0 costs ¥0 and has an empty plan; for product 7, tier 2 costs ¥198 and names plan
        // product-7-t2.
        for (int t = 0; t < 3; ++t)
            tiers.push_back({{"name", "版本" + std::to_string(t)}, {"price", "¥" + std::to_string(99 * t) + "/年"},
                             {"note", "说明文字"}, {"plan", t ? id + "-t" + std::to_string(t) : ""}});
        // Three values per feature, one for each of the three tiers above.
        for (int f = 0; f < 6; ++f) features.push_back({{"name", "功能" + std::to_string(f)}, {"values", {"✓", "—", "5 GB"}}});
        // The two plans differ on purpose of coverage: one price is a fraction and the other an
        // integer, and the second plan has no note.
        list.push_back({{"app", id},
                        {"name", "产品名称 " + std::to_string(i)},
                        {"tagline", "一句话介绍这个产品的主要用途"},
                        {"desc", "较长的产品描述,介绍它能做什么、适合谁、怎样开始使用。"},
                        {"hero", "/img/hero-" + std::to_string(i % 10) + ".png"},
                        {"intro", {{{"image", "/img/s1.png"}, {"title", "亮点一"}, {"body", "亮点的说明文字。"}},
                                   {{"image", "/img/s2.png"}, {"title", "亮点二"}, {"body", "亮点的说明文字。"}}}},
                        {"plans", {{{"id", id + "-m"}, {"name", "月付"}, {"price", 19.9}, {"days", 30}, {"note", "随时取消"}},
                                   {{"id", id + "-y"}, {"name", "年付"}, {"price", 199}, {"days", 365}}}},
                        {"compare", {{"tiers", tiers}, {"features", features}}}});
    }
    return json{{"products", list}}.dump();
}

// Calls f runs times and keeps the fastest, since other load on the machine can only lengthen a
// run. With runs at zero or below, f is never called and the starting 1e300 is returned.
template <class F>
double best_ms(int runs, F&& f) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int products = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::string bytes = catalogue(products);
    std::size_t seen = 0;
    // Exceptions are off in this parse. The temporary value is destroyed inside the lambda, so
    // freeing the tree is timed too. Its size is 1, the root's single member, not the product
    // count.
    const double bare = best_ms(runs, [&] { seen += json::parse(bytes, nullptr, false).size(); });
    const double full = best_ms(runs, [&] { seen += orvel::read_catalog(bytes).size(); });
    // The count printed comes from one more read, outside both timings; MB here means 1,000,000
    // bytes.
    std::printf("catalogue of %d products (%.1f MB): bare JSON parse %.1f ms, product records read from the text %.1f ms (%zu products read)\n",
                products, static_cast<double>(bytes.size()) / 1e6, bare, full, orvel::read_catalog(bytes).size());
    return 0;
}
