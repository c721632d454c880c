// The last catalogue and site answers of a service, kept on disk beside the pictures, so a start
// that cannot reach the service still shows the wall it showed last time. They are the service's
// public documents (the requests carry no credential) and are kept by the address they came from:
// another service address finds none of them.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog/catalog.hpp"
#include "net/api_client.hpp"
#include "net/picture_cache.hpp"

namespace orvel {

struct KeptWall {
    std::vector<Product> products;
    nlohmann::json site;                   // null when no site answer was kept
    Validators catalog_validators;          // may be empty: the copy is then asked for in full
    std::optional<Validators> site_validators;  // none when no site answer was kept
};

std::string catalog_url(const std::string& server);
std::string site_url(const std::string& server);

// The bytes of a document body as its text.
std::string_view text_of(const std::vector<std::uint8_t>& body);

// The kept wall of `server`, or nothing when none is kept, its copy is damaged, or it holds no
// product (there would be nothing to show).
std::optional<KeptWall> read_kept_wall(PictureCache& cache, const std::string& server);

}  // namespace orvel
