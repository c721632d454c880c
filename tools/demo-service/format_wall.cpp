/*
 * Builds a set of products whose hero pictures each exercise a different image encoding, together
 * with the encoded bytes. A table pairs every product's texts with an encoder; one loop draws the
 * hero, encodes it and files it under the name hero_picture gives, which is also the name
 * catalog_json links to.
 */
#include "format_wall.hpp"

#include <cmath>
#include <functional>

#include "image/codecs.hpp"
#include "image_writers.hpp"

namespace orvel::demo {

namespace {

// The hero seen through a rounded window: outside it fully transparent, at its rim half so.
RgbaImage with_soft_window(RgbaImage image) {
    const float cx = image.width / 2.0f, cy = image.height / 2.0f;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Measured from pixel centres, d is 1 on an ellipse reaching 92% of the half width and
            // 86% of the half height. Alpha falls linearly from d = 0.85, so d = 0.925 gives 0.075
            // / 0.15 = 0.5.
            const float dx = (x + 0.5f - cx) / (cx * 0.92f), dy = (y + 0.5f - cy) / (cy * 0.86f);
            const float d = std::sqrt(dx * dx + dy * dy);
            const float alpha = d < 0.85f ? 1.0f : d > 1.0f ? 0.0f : (1.0f - d) / 0.15f;
            std::uint8_t& a = image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3];
            // Scales the existing alpha, so transparent pixels stay transparent; the colour bytes
            // are left alone.
            a = static_cast<std::uint8_t>(std::lround(a * alpha));
        }
    return image;
}

}  // namespace

FormatWall format_wall() {
    struct Entry {
        const char* app;
        const char* name;
        const char* tagline;
        // Becomes the file extension, so it has to agree with what encode produces.
        const char* type;
        float hue;  // degrees
        std::function<std::vector<std::uint8_t>(const RgbaImage&)> encode;
    };
    const std::vector<Entry> entries = {
        {"fmt-png", "PNG 图片", "无损,原样显示", "png", 158.0f, [](const RgbaImage& i) { return encode_png(i); }},
        {"fmt-baseline", "JPEG 基线", "最常见的网页照片", "jpg", 20.0f,
         [](const RgbaImage& i) { return encode_jpeg(i, {.quality = 88}); }},
        {"fmt-progressive", "JPEG 渐进式", "由粗到细逐步载入", "jpg", 45.0f,
         [](const RgbaImage& i) { return encode_jpeg(i, {.quality = 88, .progressive = true}); }},
        {"fmt-cmyk", "JPEG CMYK", "印刷用的四色文件", "jpg", 212.0f,
         [](const RgbaImage& i) { return encode_jpeg(i, {.quality = 92, .colour = JpegOptions::Colour::Cmyk}); }},
        // Stored lying on its side, as a phone writes it, with the tag that stands it up.
        {"fmt-phone", "手机照片", "EXIF 方向 6", "jpg", 268.0f,
         [](const RgbaImage& i) { return encode_jpeg(codecs::apply_orientation(i, 8), {.quality = 88, .orientation = 6}); }},
        {"fmt-webp-lossy", "WebP 有损", "体积小的网页图片", "webp", 338.0f,
         [](const RgbaImage& i) { return encode_webp(i, false, 82.0f); }},
        {"fmt-webp-alpha", "WebP 无损透明", "透明边缘保留", "webp", 190.0f,
         [](const RgbaImage& i) { return encode_webp(with_soft_window(i), true); }},
        {"fmt-webp-animated", "WebP 动画", "显示第一帧", "webp", 100.0f,
         [](const RgbaImage& i) {
             // The entry's own hero comes first; the others differ in hue or motif, so showing a
             // wrong frame is noticeable.
             return encode_animated_webp({i, draw_hero(300.0f, 2), draw_hero(30.0f, 3)}, 700, false);
         }},
    };
    FormatWall wall;
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const Entry& e = entries[n];
        DemoProduct p;
        p.app = e.app;
        p.name = e.name;
        p.tagline = e.tagline;
        p.desc = e.tagline;
        p.hue = e.hue;
        // Motifs run from 0 to 4 and then repeat: the sixth entry, n = 5, gets 0 again.
        p.motif = static_cast<int>(n % 5);
        p.picture_type = e.type;
        p.plans.push_back(DemoPlan{"m", "月付", 9.9, "", "", 30});
        // Needs app and picture_type already set, and must come before p is moved away.
        wall.pictures[hero_picture(p)] = e.encode(draw_hero(p.hue, p.motif));
        wall.products.push_back(std::move(p));
    }
    return wall;
}

}  // namespace orvel::demo
