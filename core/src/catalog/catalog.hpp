// The catalogue records, read from the service's JSON, and the display rules the screens share.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvel {

struct IntroSection {
    std::string image;
    std::string title;
    std::string body;
};

struct Plan {
    std::string id;
    std::string name;
    std::optional<double> price;
    std::string tier;
    std::string note;
    std::optional<std::int64_t> days;
};

struct CmpTier {
    std::string name;
    std::string price;  // free text, shown as received
    std::string note;
    std::string plan;   // empty: nothing to buy in this column
};

struct CmpFeature {
    std::string name;
    std::vector<std::string> values;  // one cell per tier, by position
};

struct Compare {
    std::vector<CmpTier> tiers;
    std::vector<CmpFeature> features;
};

struct Product {
    std::string app;  // identifier (required)
    std::string name;
    std::string tagline;
    std::string desc;
    std::string hero;
    std::vector<IntroSection> intro;
    std::vector<Plan> plans;
    Compare compare;
};

// Reads the `products` member of a catalogue reply (nullptr when absent). All or nothing: one
// unreadable element anywhere makes the whole list unreadable (nullopt).
std::optional<std::vector<Product>> read_products(const nlohmann::json* products);
// The product list of a whole catalogue reply body; empty when anything is unusable.
std::vector<Product> products_of_catalog(const nlohmann::json& body);

// Site document accessors; a document that is not an object reads as if every key were absent.
struct Contact {
    std::string label;
    std::string value;
};
std::string site_brand(const nlohmann::json& site);    // "Orvelle" unless a non-empty string
std::string site_tagline(const nlohmann::json& site);
std::string site_intro(const nlohmann::json& site);
std::vector<Contact> site_contacts(const nlohmann::json& site);  // entries with an empty value skipped

const std::string& display_title(const Product& product);  // name, or app when name is empty
const std::string& display_name(const Plan& plan);         // name, or id when name is empty

// "¥199" for whole numbers (saturating at the int64 limits), "¥19.90" otherwise.
std::string price_text(double value);

enum class CellClass { Included, NotIncluded, Text };
struct Cell {
    CellClass cls;
    std::string text;  // trimmed text, for CellClass::Text
};
// After trimming: "✓" is included; "", "—" and "-" are not included; anything else is text.
Cell cell_class(std::string_view value);

std::string_view trim(std::string_view text);

}  // namespace orvel
