// The catalogue and site readers over any bytes a service could send as a reply body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "catalog/catalog.hpp"

namespace {

// A broken promise of the readers: stop here so libFuzzer keeps the input.
void require(bool holds) {
    if (!holds) __builtin_trap();
}

void walk(const std::vector<orvel::Product>& products) {
    for (const auto& product : products) {
        require(&orvel::display_title(product) == (product.name.empty() ? &product.app : &product.name));
        for (const auto& plan : product.plans) {
            (void)orvel::display_name(plan);
            if (plan.price) require(orvel::price_text(*plan.price).starts_with("¥"));
        }
        for (const auto& feature : product.compare.features) {
            for (const auto& value : feature.values) {
                const auto cell = orvel::cell_class(value);
                if (cell.cls == orvel::CellClass::Text) require(!cell.text.empty() && cell.text == orvel::trim(cell.text));
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto document = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);

    // As a catalogue reply: the list is all or nothing, one record per array element.
    const auto products = orvel::read_catalog(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!products.empty()) require(document.is_object() && document.at("products").size() == products.size());
    walk(products);

    // As a site document: reading never fails and the brand is never empty.
    require(!orvel::site_brand(document).empty());
    (void)orvel::site_tagline(document);
    (void)orvel::site_intro(document);
    for (const auto& contact : orvel::site_contacts(document)) require(!contact.value.empty());

    // Display rules over raw text as well.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto trimmed = orvel::trim(text);
    require(trimmed.size() <= text.size());
    (void)orvel::cell_class(text);
    return 0;
}
