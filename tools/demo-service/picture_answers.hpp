// How the demo shop answers for its pictures, as a web server does for static files: a version tag
// and a date to revalidate by, "ask again each time", and 304 when the client's copy is current.
// Also a plain HTML page of the same wall, to compare the client with a browser on one link.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace orvel::demo {

// "Sun, 03 Jan 2027 06:00:00 GMT"
std::string http_date(std::chrono::system_clock::time_point when);

// The Content-Type of a picture by its file name.
std::string picture_content_type(const std::string& name);

// 200 with the picture, or 304 when If-None-Match (else If-Modified-Since) names this version.
void answer_picture(const httplib::Request& req, httplib::Response& res, const std::vector<std::uint8_t>& png,
                    const std::string& last_modified);

// The products of a catalogue document as a page of picture cards.
std::string wall_page(const nlohmann::json& catalog_products);

}  // namespace orvel::demo
