// The sample shop the demo service sells: products, plans, comparison tables and the site text.
#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel::demo {

struct DemoPlan {
    std::string id;
    std::string name;
    std::optional<double> price;  // none: sold through the operator, not orderable here
    std::string tier;
    std::string note;
    std::optional<std::int64_t> days;
    bool listed = true;  // false: only reachable through a comparison column
};

struct DemoSection {
    std::string title;
    std::string body;
};

struct DemoTier {
    std::string name;
    std::string price;
    std::string note;
    std::string plan;
};

struct DemoFeature {
    std::string name;
    std::vector<std::string> values;
};

struct DemoProduct {
    std::string app;
    std::string name;
    std::string tagline;
    std::string desc;
    float hue = 0;  // colour family of the product's generated pictures
    int motif = 0;  // which drawing decorates its hero picture
    std::string picture_type = "png";  // "png", "jpg" or "webp": how its pictures are served
    std::vector<DemoSection> sections;
    std::vector<DemoPlan> plans;
    std::vector<DemoTier> tiers;
    std::vector<DemoFeature> features;
};

std::vector<DemoProduct> sample_products();

// Picture file names under /img/.
std::string hero_picture(const DemoProduct& product);
std::string section_picture(const DemoProduct& product, std::size_t index);

// The catalogue document. Pictures of every other product are given as absolute URLs under
// absolute_base (e.g. "http://127.0.0.1:8787"), the rest relative; an empty base makes all relative.
nlohmann::json catalog_json(const std::vector<DemoProduct>& products, const std::string& absolute_base);
nlohmann::json site_json();

const DemoProduct* find_product(const std::vector<DemoProduct>& products, const std::string& app);
const DemoPlan* find_plan(const DemoProduct& product, const std::string& plan_id);

}  // namespace orvel::demo
