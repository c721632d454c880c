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

struct CatalogLimits {
    // Nesting deeper than this makes the reply unreadable, as for every JSON reply.
    std::size_t depth = 512;
    // Memory the records may allocate in all (their lists as they grow, and long texts); a reply
    // that would need more is unreadable. A list of bare products costs about 20 times its JSON
    // text, so this cap, not the reply's byte cap, bounds the memory of a hostile catalogue.
    std::size_t record_bytes = 64u * 1024u * 1024u;
};

// The product list of a catalogue reply body, read straight from the JSON text without building a
// document. Empty when the body is not JSON, not an object, has no `products` array, exceeds the
// limits, or holds one unreadable element anywhere in the list (all or nothing). A key given twice
// counts by its last occurrence; undeclared keys are skipped unseen.
std::vector<Product> read_catalog(std::string_view body, const CatalogLimits& limits = {});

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
