/*
 * Draws pictures by sampling functions: a shape is a closure returning a signed distance plus a
 * bounding box, a paint is a closure returning a colour, and the shape operators wrap the closures
 * of their inputs. Canvas::fill evaluates both at the pixel centres inside the padded box and
 * blends the result over what is already there, so the order of fills matters. The buffer holds
 * premultiplied floats; pixel() divides alpha back out, and to_image() reads through pixel() to
 * produce bytes.
 */
#include "artwork/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvel::art {

namespace {

constexpr float kPi = 3.14159265358979f;
// Stands in for infinity but stays finite, so box arithmetic cannot produce NaN. A box spanning at
// least this much counts as unbounded in rotate().
constexpr float kFar = 1e9f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float length(float x, float y) { return std::sqrt(x * x + y * y); }

// Interpolates in premultiplied space so that a fade towards a transparent stop keeps its hue.
Color stop_color(const std::vector<Stop>& stops, float t) {
    if (stops.empty()) return {};
    if (t <= stops.front().at) return stops.front().color;
    if (t >= stops.back().at) return stops.back().color;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const Stop& lo = stops[i - 1];
        const Stop& hi = stops[i];
        // Needs ascending stops. Two stops at one position make a hard edge: t exactly there takes
        // the first colour, anything above it starts from the second.
        if (t > hi.at) continue;
        float span = hi.at - lo.at;
        float u = span > 0 ? (t - lo.at) / span : 1.0f;
        float a = lo.color.a + (hi.color.a - lo.color.a) * u;
        // Both ends are transparent here, and channel() would divide by zero.
        if (a <= 0) return {};
        auto channel = [&](float c0, float c1) {
            // Halfway from opaque green g to transparent black, a is 0.5 and the weighted sum is
            // 0.5 g, so dividing gives g back undimmed.
            return (c0 * lo.color.a + (c1 * hi.color.a - c0 * lo.color.a) * u) / a;
        };
        return {channel(lo.color.r, hi.color.r), channel(lo.color.g, hi.color.g),
                channel(lo.color.b, hi.color.b), a};
    }
    return stops.back().color;
}

Box everything() { return {-kFar, -kFar, kFar, kFar}; }

// c and s are the cosine and sine of the angle. Rows run downwards, so a positive angle turns
// clockwise on screen; passing -s undoes the turn.
Point rotate_point(Point p, Point pivot, float c, float s) {
    float dx = p.x - pivot.x;
    float dy = p.y - pivot.y;
    return {pivot.x + dx * c - dy * s, pivot.y + dx * s + dy * c};
}

}  // namespace

Color rgb(std::uint32_t hex, float alpha) {
    return {static_cast<float>((hex >> 16) & 0xFF) / 255.0f, static_cast<float>((hex >> 8) & 0xFF) / 255.0f,
            static_cast<float>(hex & 0xFF) / 255.0f, alpha};
}

Color hsl(float hue, float saturation, float lightness, float alpha) {
    float h = std::fmod(hue, 360.0f);
    // fmod keeps the sign of its input: -120 stays -120 and becomes 240 here.
    if (h < 0) h += 360.0f;
    float c = (1 - std::fabs(2 * lightness - 1)) * saturation;
    float x = c * (1 - std::fabs(std::fmod(h / 60.0f, 2.0f) - 1));
    float m = lightness - c / 2;
    float r = 0, g = 0, b = 0;
    // Each 60 degree sector has one channel at full chroma c, one at x and one at zero; m then
    // lifts all three to the lightness. Hue 60 at full saturation and lightness 0.5 gives c = x =
    // 1 and m = 0, which is yellow.
    switch (static_cast<int>(h / 60.0f)) {
        case 0: r = c, g = x; break;
        case 1: r = x, g = c; break;
        case 2: g = c, b = x; break;
        case 3: g = x, b = c; break;
        case 4: r = x, b = c; break;
        // Also catches h = 360, which a tiny negative hue can round to after the wrap; x is then 0
        // and the result is the same as for hue 0.
        default: r = c, b = x; break;
    }
    return {clamp01(r + m), clamp01(g + m), clamp01(b + m), alpha};
}

Color mix(Color from, Color to, float t) {
    // Going through stop_color makes t outside 0..1 hold the end colours and weights each colour
    // by its alpha.
    return stop_color({{0, from}, {1, to}}, t);
}

Color with_alpha(Color c, float alpha) {
    c.a = alpha;
    return c;
}

Paint solid(Color c) {
    return [c](Point) { return c; };
}

Paint linear_gradient(Point from, Point to, std::vector<Stop> stops) {
    float dx = to.x - from.x;
    float dy = to.y - from.y;
    float len2 = dx * dx + dy * dy;
    return [=, stops = std::move(stops)](Point p) {
        // Projects p onto the axis, so colour is constant across it. From x = 10 to 110, a point
        // at x = 35 gives 25 * 100 / 10000 = 0.25. Coincident ends would divide by zero, so t
        // stays 0.
        float t = len2 > 0 ? ((p.x - from.x) * dx + (p.y - from.y) * dy) / len2 : 0.0f;
        return stop_color(stops, t);
    };
}

Paint radial_gradient(Point centre, float radius, std::vector<Stop> stops) {
    return [=, stops = std::move(stops)](Point p) {
        float t = radius > 0 ? length(p.x - centre.x, p.y - centre.y) / radius : 0.0f;
        return stop_color(stops, t);
    };
}

namespace shape {

Shape circle(Point centre, float radius) {
    return {[=](Point p) { return length(p.x - centre.x, p.y - centre.y) - radius; },
            {centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius}};
}

Shape rect(float x, float y, float w, float h, float radius) {
    // The box is shrunk by r and the distance grown back by r, which rounds the corners. Capping r
    // at half the shorter side keeps hx and hy from going negative; w and h must not be negative,
    // because std::clamp needs ordered limits.
    float r = std::clamp(radius, 0.0f, std::min(w, h) / 2);
    float cx = x + w / 2;
    float cy = y + h / 2;
    float hx = w / 2 - r;
    float hy = h / 2 - r;
    return {[=](Point p) {
                float qx = std::fabs(p.x - cx) - hx;
                float qy = std::fabs(p.y - cy) - hy;
                // At most one of the two terms is non-zero: outside measures to the nearest edge
                // or corner of the shrunk box, inside is the negative depth within it.
                float outside = length(std::max(qx, 0.0f), std::max(qy, 0.0f));
                float inside = std::min(std::max(qx, qy), 0.0f);
                return outside + inside - r;
            },
            {x, y, x + w, y + h}};
}

Shape line(Point a, Point b, float width) {
    float half = width / 2;
    float dx = b.x - a.x;
    float dy = b.y - a.y;
    float len2 = dx * dx + dy * dy;
    return {[=](Point p) {
                // Clamping to the segment makes points beyond an end measure to that end, which
                // forms the round caps. When a equals b the result is a disc.
                float t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f) : 0.0f;
                return length(p.x - (a.x + t * dx), p.y - (a.y + t * dy)) - half;
            },
            {std::min(a.x, b.x) - half, std::min(a.y, b.y) - half, std::max(a.x, b.x) + half,
             std::max(a.y, b.y) + half}};
}

Shape everywhere() {
    return {[](Point) { return -kFar; }, everything()};
}

Shape unite(Shape a, Shape b) {
    Box box{std::min(a.bounds.x0, b.bounds.x0), std::min(a.bounds.y0, b.bounds.y0),
            std::max(a.bounds.x1, b.bounds.x1), std::max(a.bounds.y1, b.bounds.y1)};
    // The minimum is exact outside both shapes but can understate the depth where they overlap,
    // which shows only with a wide softness.
    return {[da = std::move(a.distance), db = std::move(b.distance)](Point p) { return std::min(da(p), db(p)); },
            box};
}

Shape subtract(Shape from, Shape cut) {
    // Cutting can only remove area, so the first shape's box still holds.
    Box box = from.bounds;
    return {[da = std::move(from.distance), db = std::move(cut.distance)](Point p) {
                return std::max(da(p), -db(p));
            },
            box};
}

Shape intersect(Shape a, Shape b) {
    // Boxes that do not meet give x0 > x1 or y0 > y1. The loops in fill() then cover nothing or a
    // few padded pixels, where the distance still decides.
    Box box{std::max(a.bounds.x0, b.bounds.x0), std::max(a.bounds.y0, b.bounds.y0),
            std::min(a.bounds.x1, b.bounds.x1), std::min(a.bounds.y1, b.bounds.y1)};
    return {[da = std::move(a.distance), db = std::move(b.distance)](Point p) { return std::max(da(p), db(p)); },
            box};
}

Shape rotate(Shape s, Point pivot, float degrees) {
    float rad = degrees * kPi / 180.0f;
    float c = std::cos(rad);
    float sn = std::sin(rad);
    Box box = everything();
    const Box& b = s.bounds;
    // An unbounded box stays unbounded. Otherwise the four turned corners are enclosed anew: a 40
    // by 40 square turned 30 degrees about its centre needs 20 * (0.866 + 0.5) = 27.3 on each
    // side.
    if (b.x1 - b.x0 < kFar && b.y1 - b.y0 < kFar) {
        // Starts inside out so that the first corner sets all four sides.
        box = {kFar, kFar, -kFar, -kFar};
        for (Point corner : {Point{b.x0, b.y0}, Point{b.x1, b.y0}, Point{b.x0, b.y1}, Point{b.x1, b.y1}}) {
            Point q = rotate_point(corner, pivot, c, sn);
            box = {std::min(box.x0, q.x), std::min(box.y0, q.y), std::max(box.x1, q.x), std::max(box.y1, q.y)};
        }
    }
    // Distances survive a rotation unchanged: sample the original at the point turned back.
    return {[d = std::move(s.distance), pivot, c, sn](Point p) { return d(rotate_point(p, pivot, c, -sn)); }, box};
}

Shape translate(Shape s, float dx, float dy) {
    Box box{s.bounds.x0 + dx, s.bounds.y0 + dy, s.bounds.x1 + dx, s.bounds.y1 + dy};
    // The box moves forward while the sample point moves back; the two must stay in step or fill()
    // clips the shape.
    return {[d = std::move(s.distance), dx, dy](Point p) { return d({p.x - dx, p.y - dy}); }, box};
}

Shape scale(Shape s, Point pivot, float factor) {
    if (factor <= 0) return {[](Point) { return kFar; }, {0, 0, 0, 0}};
    const Box& b = s.bounds;
    Box box{pivot.x + (b.x0 - pivot.x) * factor, pivot.y + (b.y0 - pivot.y) * factor,
            pivot.x + (b.x1 - pivot.x) * factor, pivot.y + (b.y1 - pivot.y) * factor};
    return {[d = std::move(s.distance), pivot, factor](Point p) {
                // The inner distance is in unscaled units, so it is multiplied back into pixels.
                // Without that, a shape enlarged 3 times would have an edge ramp 3 pixels wide.
                return d({pivot.x + (p.x - pivot.x) / factor, pivot.y + (p.y - pivot.y) / factor}) * factor;
            },
            box};
}

Shape dot_grid(float spacing, float radius) {
    return {[=](Point p) {
                // Folds p to its offset from the nearest grid node, so dots sit on multiples of
                // spacing, the origin included. With spacing 10, 13 becomes 3 and 16 becomes -4.
                // Spacing must not be zero.
                float gx = p.x - spacing * std::round(p.x / spacing);
                float gy = p.y - spacing * std::round(p.y / spacing);
                return length(gx, gy) - radius;
            },
            everything()};
}

Shape stripes(float degrees, float period, float width) {
    float rad = degrees * kPi / 180.0f;
    // Unit normal of the bands. At 0 degrees it is (0, 1), giving horizontal bands centred on y =
    // 0, period, 2 * period and so on.
    float nx = -std::sin(rad);
    float ny = std::cos(rad);
    return {[=](Point p) {
                float u = p.x * nx + p.y * ny;
                float offset = u - period * std::round(u / period);
                return std::fabs(offset) - width / 2;
            },
            everything()};
}

}  // namespace shape

Canvas::Canvas(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      premultiplied_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0.0f) {}

void Canvas::fill(const Shape& s, const Paint& paint, float softness) {
    float ramp = std::max(1.0f, softness);
    // Coverage reaches zero ramp / 2 outside the edge, so the box must grow by that much or glows
    // are cut off square.
    float pad = ramp / 2 + 1;
    auto lo = [&](float v, int limit) {
        // Clamped while still a float: a scaled unbounded box can exceed the range of int, and
        // that cast would be undefined.
        return static_cast<int>(std::clamp(std::floor(v - pad), 0.0f, static_cast<float>(limit)));
    };
    auto hi = [&](float v, int limit) {
        return static_cast<int>(std::clamp(std::ceil(v + pad), 0.0f, static_cast<float>(limit)));
    };
    int x0 = lo(s.bounds.x0, width_), x1 = hi(s.bounds.x1, width_);
    int y0 = lo(s.bounds.y0, height_), y1 = hi(s.bounds.y1, height_);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            Point p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
            // For a true distance field, 0.5 - d is close to the share of the pixel square inside.
            float coverage = clamp01(0.5f - s.distance(p) / ramp);
            if (coverage <= 0) continue;
            Color c = paint(p);
            // Coverage acts as extra alpha, so two opaque fills that each half cover a pixel leave
            // 0.5 + 0.5 * 0.5 = 0.75, not 1.
            float a = clamp01(c.a) * coverage;
            if (a <= 0) continue;
            float* px = &premultiplied_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                                         static_cast<std::size_t>(x)) * 4];
            float keep = 1 - a;
            px[0] = clamp01(c.r) * a + px[0] * keep;
            px[1] = clamp01(c.g) * a + px[1] * keep;
            px[2] = clamp01(c.b) * a + px[2] * keep;
            px[3] = a + px[3] * keep;
        }
    }
}

void Canvas::fill(const Paint& paint) { fill(shape::everywhere(), paint); }

Color Canvas::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    const float* px =
        &premultiplied_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4];
    // An untouched pixel has no colour to recover, and dividing by its alpha would give NaN.
    if (px[3] <= 0) return {};
    return {px[0] / px[3], px[1] / px[3], px[2] / px[3], px[3]};
}

RgbaImage Canvas::to_image(bool dither) const {
    static constexpr float kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    RgbaImage image;
    image.width = width_;
    image.height = height_;
    image.pixels.resize(premultiplied_.size());
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            Color c = pixel(x, y);
            // level() truncates, so 0.5 rounds to nearest. The dither offsets run from 1/32 to
            // 31/32: below 1, so exact levels stay put, and above 0, so a slight float error does
            // not drop a level.
            float offset = dither ? (kBayer[y & 3][x & 3] + 0.5f) / 16.0f : 0.5f;
            auto level = [&](float v) { return static_cast<std::uint8_t>(std::min(255.0f, v * 255.0f + offset)); };
            std::uint8_t* out =
                &image.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4];
            out[0] = level(c.r);
            out[1] = level(c.g);
            out[2] = level(c.b);
            out[3] = level(c.a);
        }
    }
    return image;
}

}  // namespace orvel::art
