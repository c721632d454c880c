/*
 * Rebuilds the last wall from two cached documents: the catalogue, without which there is no wall,
 * and the site answer, which may be missing.
 */
#include "net/kept_wall.hpp"

namespace orvel {

// The view borrows the vector's bytes, so the body must outlive it.
std::string_view text_of(const std::vector<std::uint8_t>& body) {
    return {reinterpret_cast<const char*>(body.data()), body.size()};
}

std::string catalog_url(const std::string& server) { return join_url(server, "/api/catalog"); }

std::string site_url(const std::string& server) { return join_url(server, "/api/site"); }

std::optional<KeptWall> read_kept_wall(PictureCache& cache, const std::string& server) {
    auto catalog = cache.load(catalog_url(server));
    if (!catalog) return std::nullopt;
    KeptWall wall;
    wall.products = read_catalog(text_of(catalog->body));
    if (wall.products.empty()) return std::nullopt;
    wall.catalog_validators = catalog->validators;
    if (auto site = cache.load(site_url(server))) {
        wall.site = parse_body(std::string(text_of(site->body)));
        // A body that parses to null brings no validators, so site_validators implies a site.
        if (!wall.site.is_null()) wall.site_validators = site->validators;
    }
    return wall;
}

}  // namespace orvel
