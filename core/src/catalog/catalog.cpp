/*
 * Reads texts from the site document and turns catalogue values into what is displayed. The site
 * accessors share site_string, which makes a missing or wrongly typed entry an empty string, so
 * they need no error path. Comparison cells are trimmed of Unicode white space before they are
 * classified, and prices are formatted without regard to the locale.
 */
#include "catalog/catalog.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace orvel {
namespace {

using nlohmann::json;

// The result points into `object` and is valid only while that stays unchanged. A key holding JSON
// null still gives a pointer, so callers check the type as well.
const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string site_string(const json& site, const char* key) {
    if (!site.is_object()) return {};
    const json* value = member(site, key);
    if (value == nullptr || !value->is_string()) return {};
    return value->get<std::string>();
}

// White space as Unicode defines it (the White_Space property), in UTF-8. Wide spaces such as
// U+3000 are common in Chinese text around a check mark.
constexpr std::array<std::string_view, 25> white_space = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85",                                // U+0085
    "\xC2\xA0",                                // U+00A0
    "\xE1\x9A\x80",                            // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",  // U+2000..U+200A
    "\xE2\x80\xA8", "\xE2\x80\xA9",            // U+2028, U+2029
    "\xE2\x80\xAF",                            // U+202F
    "\xE2\x81\x9F",                            // U+205F
    "\xE3\x80\x80",                            // U+3000
};

// The byte length of one leading space, 1 to 3, or 0 when there is none, which is what ends the
// loop in trim.
std::size_t leading_space(std::string_view text) {
    for (auto ws : white_space)
        if (text.starts_with(ws)) return ws.size();
    return 0;
}

// Each entry begins with the first byte of a character, so a match at the end cannot be the tail
// of a longer one.
std::size_t trailing_space(std::string_view text) {
    for (auto ws : white_space)
        if (text.ends_with(ws)) return ws.size();
    return 0;
}

}  // namespace

std::string site_brand(const nlohmann::json& site) {
    auto brand = site_string(site, "brand");
    return brand.empty() ? std::string("Orvelle") : brand;
}

std::string site_tagline(const nlohmann::json& site) { return site_string(site, "tagline"); }

std::string site_intro(const nlohmann::json& site) { return site_string(site, "intro"); }

std::vector<Contact> site_contacts(const nlohmann::json& site) {
    std::vector<Contact> contacts;
    if (!site.is_object()) return contacts;
    const json* list = member(site, "contacts");
    if (list == nullptr || !list->is_array()) return contacts;
    for (const auto& element : *list) {
        // An element that is not an object gives two empty strings and is dropped by the check
        // below. A contact with a value but no label is kept.
        Contact contact{site_string(element, "label"), site_string(element, "value")};
        if (!contact.value.empty()) contacts.push_back(std::move(contact));
    }
    return contacts;
}

// Returns a reference into `product`, so it must not outlive the product.
const std::string& display_title(const Product& product) {
    return product.name.empty() ? product.app : product.name;
}

const std::string& display_name(const Plan& plan) { return plan.name.empty() ? plan.id : plan.name; }

// 19.9 gives "¥19.90", 0.999 rounds to "¥1.00" and -0.0 gives "¥0". The buffer is ample: a double
// with a fraction is below 2^52, so it has at most 16 digits before the point.
std::string price_text(double value) {
    std::array<char, 64> buffer{};
    std::to_chars_result result{};
    if (std::isnan(value)) {
        // No number to show; a saturating conversion would give 0.
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), 0);
    } else if (std::trunc(value) == value) {
        // 2^63 is exactly representable; anything at or beyond it saturates (infinities too).
        constexpr double limit = 9223372036854775808.0;
        // Converting a double outside the int64 range is undefined behaviour, so both limits are
        // tested before the cast.
        std::int64_t whole = 0;
        if (value >= limit)
            whole = std::numeric_limits<std::int64_t>::max();
        else if (value <= -limit)
            whole = std::numeric_limits<std::int64_t>::min();
        else
            whole = static_cast<std::int64_t>(value);
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), whole);
    } else {
        // to_chars, unlike printf, ignores the locale's decimal separator.
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 2);
    }
    return "¥" + std::string(buffer.data(), result.ptr);
}

// Only a cell that is nothing but the mark is classified by it: " ✓ " is Included, while "✓ 30
// days" is Text. The text is copied, so the Cell does not depend on `value`.
Cell cell_class(std::string_view value) {
    const auto text = trim(value);
    if (text == "✓") return {CellClass::Included, {}};
    if (text.empty() || text == "—" || text == "-") return {CellClass::NotIncluded, {}};
    return {CellClass::Text, std::string(text)};
}

// The result is a view into the caller's text and lives no longer than that. Text made only of
// white space becomes empty in the first loop.
std::string_view trim(std::string_view text) {
    while (const auto n = leading_space(text)) text.remove_prefix(n);
    while (const auto n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

}  // namespace orvel
