/*
 * Turns picture bytes and a catalogue document into HTTP answers. answer_picture derives a tag
 * from the bytes, sends it along with the caller's date, and compares both with the request's
 * headers to choose between 304 and the full body. wall_page builds its HTML by appending strings,
 * with product text going through string_of and html_escape first. Nothing here keeps state
 * between calls.
 */
#include "picture_answers.hpp"

#include <ctime>

#include "files/sha256.hpp"

namespace orvel::demo {
namespace {

// Works on one input character at a time, so the ampersands it writes are not escaped again: <b>&
// becomes &lt;b&gt;&amp;. Bytes of multi-byte UTF-8 characters pass through unchanged.
std::string html_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string string_of(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string http_date(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// The suffix tests match those of encode_picture, so the declared type agrees with the encoded
// bytes; change both together.
std::string picture_content_type(const std::string& name) {
    if (name.ends_with(".jpg")) return "image/jpeg";
    if (name.ends_with(".webp")) return "image/webp";
    return "image/png";
}

void answer_picture(const httplib::Request& req, httplib::Response& res, const std::vector<std::uint8_t>& png,
                    const std::string& last_modified) {
    // 20 hex digits inside the double quotes that an entity tag requires.
    const std::string etag = "\"" + sha256_hex(png).substr(0, 20) + "\"";
    res.set_header("ETag", etag);
    res.set_header("Last-Modified", last_modified);
    res.set_header("Cache-Control", "no-cache");
    // When If-None-Match is present the date is ignored, even if it matches. With neither header
    // the value is empty, which differs from the date, so the full picture goes out.
    const bool current = req.has_header("If-None-Match")
                             ? req.get_header_value("If-None-Match") == etag
                             : req.get_header_value("If-Modified-Since") == last_modified;
    if (current) {
        res.status = 304;
        return;
    }
    res.status = 200;
    res.set_content(reinterpret_cast<const char*>(png.data()), png.size(), picture_content_type(req.path));
}

std::string wall_page(const nlohmann::json& catalog_products) {
    // A 1200x520 hero covering 720x331 is scaled to about 764 wide, which crops some 22 pixels
    // from either side.
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>产品墙</title>\n"
        "<style>body{background:#14161B;color:#EAEDF1;font-family:sans-serif;margin:0 auto;max-width:720px}"
        "figure{margin:0 0 18px}img{width:720px;height:331px;object-fit:cover;background:#1A2823;display:block;"
        "border-radius:12px}</style></head><body>\n";
    if (catalog_products.is_array()) {
        for (const auto& product : catalog_products) {
            if (!product.is_object()) continue;
            page += "<figure><img src=\"" + html_escape(string_of(product, "hero")) + "\" alt=\"\"><figcaption>" +
                    html_escape(string_of(product, "name")) + "</figcaption></figure>\n";
        }
    }
    page += "</body></html>\n";
    return page;
}

}  // namespace orvel::demo
