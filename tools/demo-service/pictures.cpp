/*
 * Draws the catalogue's hero and section pictures from a hue and a small number, then encodes them
 * by file name. A picture is built back to front on a Canvas: background gradient, glows, a motif
 * or scene, and for heroes a final darkening for text. Randomness comes from a Scatter seeded by
 * the arguments, so equal arguments draw equal pictures. make_pictures lists the jobs, spreads
 * them over threads that share one atomic counter, and gathers the results once the threads have
 * ended.
 */
#include "pictures.hpp"

#include "artwork/canvas.hpp"
#include "image_writers.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>

namespace orvel::demo {

namespace {

using namespace orvel::art;

constexpr float kPi = 3.14159265f;

// A fixed-seed generator, so every start draws the same pictures.
class Scatter {
public:
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. Multiplying the seed
    // first moves neighbouring seeds far apart.
    explicit Scatter(std::uint32_t seed) : state_(seed * 2654435761u + 12345u) {}
    float next() {
        state_ = state_ * 1664525u + 1013904223u;
        // Keeps the upper 24 bits, which a float holds exactly, and divides by 2^24. The result is
        // at least 0 and stays below 1.
        return static_cast<float>(state_ >> 8) / 16777216.0f;
    }
    float between(float lo, float hi) { return lo + (hi - lo) * next(); }

private:
    std::uint32_t state_;
};

Color white(float alpha) { return rgb(0xFFFFFF, alpha); }

// The gradient reaches zero alpha exactly at the circle's radius, so no edge shows where the fill
// stops.
void glow(Canvas& c, Point centre, float radius, Color colour) {
    c.fill(shape::circle(centre, radius), radial_gradient(centre, radius, {{0, colour}, {1, with_alpha(colour, 0)}}));
}

// A translucent glass panel with a soft shadow and a light rim. The shadow is kept out from under
// the glass, which would otherwise turn grey.
void panel(Canvas& c, const Shape& body, float shadow_offset) {
    c.fill(shape::subtract(shape::translate(body, 0, shadow_offset), body), solid(rgb(0x000000, 0.30f)),
           shadow_offset * 3);
    c.fill(body, solid(white(0.10f)));
    // Taking away the same shape moved down by 1.5 leaves a thin strip along the upward-facing
    // edges, which reads as light from above.
    c.fill(shape::subtract(body, shape::translate(body, 0, 1.5f)), solid(white(0.20f)));
}

// Approximates a sine by straight pieces 12 pixels long in x. They are united into one shape and
// filled once; filling them one by one would lay a translucent colour twice where pieces meet.
void wave(Canvas& c, float y, float amplitude, float period, float phase, float width, Color colour) {
    // Gives unite a shape to start from. It lies left of the canvas, so it does not show.
    Shape path = shape::line({-10, y}, {-10, y}, width);
    float step = 12;
    // Starts and ends beyond the canvas so that the line's ends stay hidden. At width 1200 the
    // last piece starts at x = 1202 and ends at 1214.
    for (float x = -10; x < static_cast<float>(c.width()) + 10; x += step) {
        Point a{x, y + amplitude * std::sin((x / period) * 2 * kPi + phase)};
        Point b{x + step, y + amplitude * std::sin(((x + step) / period) * 2 * kPi + phase)};
        path = shape::unite(std::move(path), shape::line(a, b, width));
    }
    c.fill(path, solid(colour));
}

void text_lines(Canvas& c, float x, float y, float width, int count, float alpha) {
    for (int i = 0; i < count; ++i) {
        // The last line is short, like the end of a paragraph, and odd lines are slightly shorter.
        // For width 200 and count 3 the lengths are 200, 170 and 110.
        float len = width * (i == count - 1 ? 0.55f : (i % 2 ? 0.85f : 1.0f));
        float ly = y + static_cast<float>(i) * 24;
        c.fill(shape::line({x, ly}, {x + len, ly}, 9), solid(white(alpha)));
    }
}

void notes_motif(Canvas& c, Point m, Color accent) {
    float w = 320, h = 220;
    // The two tilted cards must be drawn before the front one, which covers their middles.
    for (float angle : {-9.0f, 5.0f}) {
        panel(c, shape::rotate(shape::rect(m.x - w / 2, m.y - h / 2, w, h, 22), m, angle), 10);
    }
    Shape front = shape::rect(m.x - w / 2, m.y - h / 2, w, h, 22);
    panel(c, front, 14);
    c.fill(shape::rect(m.x - w / 2 + 28, m.y - h / 2 + 28, 120, 16, 8), solid(accent));
    text_lines(c, m.x - w / 2 + 28, m.y - h / 2 + 80, w - 56, 5, 0.45f);
    // A link between two notes: the app's idea in one stroke.
    c.fill(shape::line({m.x + w / 2 - 10, m.y + h / 2 - 30}, {m.x + w / 2 + 60, m.y + h / 2 + 40}, 5),
           solid(with_alpha(accent, 0.8f)));
    c.fill(shape::circle({m.x + w / 2 + 64, m.y + h / 2 + 44}, 14), solid(accent));
}

void backup_motif(Canvas& c, Point m, Color accent) {
    // The parts are united before panel sees them. Drawn one by one, the translucent parts would
    // darken and show rims where they overlap.
    Shape cloud = shape::unite(shape::unite(shape::circle({m.x - 90, m.y + 10}, 70), shape::circle({m.x + 10, m.y - 40}, 100)),
                               shape::unite(shape::circle({m.x + 110, m.y + 15}, 72),
                                            shape::rect(m.x - 160, m.y + 10, 340, 75, 37)));
    panel(c, cloud, 14);
    Point base{m.x + 5, m.y + 60};
    Point tip{m.x + 5, m.y - 50};
    c.fill(shape::line(base, tip, 22), solid(accent));
    c.fill(shape::line(tip, {tip.x - 42, tip.y + 42}, 22), solid(accent));
    c.fill(shape::line(tip, {tip.x + 42, tip.y + 42}, 22), solid(accent));
    for (int i = 0; i < 3; ++i) {
        float y = m.y + 140 + static_cast<float>(i) * 26;
        c.fill(shape::rect(m.x - 120, y, 250, 16, 8), solid(white(0.22f - 0.05f * static_cast<float>(i))));
    }
}

void recorder_motif(Canvas& c, Point m, Color accent) {
    float w = 380, h = 230;
    Shape screen = shape::rect(m.x - w / 2, m.y - h / 2 - 20, w, h, 18);
    panel(c, screen, 14);
    // The two rectangles are inset by 18 and 22 pixels, so subtracting them leaves a frame 4
    // pixels wide.
    c.fill(shape::subtract(shape::rect(m.x - w / 2 + 18, m.y - h / 2 - 2, w - 36, h - 36, 10),
                           shape::rect(m.x - w / 2 + 22, m.y - h / 2 + 2, w - 44, h - 44, 8)),
           solid(white(0.25f)));
    // The screen was raised by 20 pixels, so this is its centre, not the motif's.
    Point dot{m.x, m.y - 20};
    c.fill(shape::circle(dot, 52), solid(white(0.16f)));
    c.fill(shape::circle(dot, 34), solid(accent));
    float tl = m.y + h / 2 + 30;
    c.fill(shape::line({m.x - w / 2, tl}, {m.x + w / 2, tl}, 10), solid(white(0.18f)));
    // The filled part runs from -190 to +40 around the centre: 230 of 380 pixels, about 60
    // percent, with the knob at its end.
    c.fill(shape::line({m.x - w / 2, tl}, {m.x + 40, tl}, 10), solid(accent));
    c.fill(shape::circle({m.x + 40, tl}, 13), solid(white(0.95f)));
}

void focus_motif(Canvas& c, Point m, Color accent) {
    float r = 150;
    c.fill(shape::circle({m.x, m.y + 12}, r + 18), solid(rgb(0x000000, 0.25f)), 40);
    c.fill(shape::circle(m, r + 18), solid(white(0.08f)));
    c.fill(shape::subtract(shape::circle(m, r + 18), shape::circle(m, r + 16)), solid(white(0.25f)));
    for (int i = 0; i < 12; ++i) {
        float a = static_cast<float>(i) * 30.0f;
        Shape tick = shape::rotate(shape::line({m.x, m.y - r + 6}, {m.x, m.y - r + 34}, 12), m, a);
        // Ticks 0 to 7 take the accent, covering 0 to 210 degrees. The hand drawn at 240 degrees
        // points at tick 8, the first pale one, so the tick count and the hand's angle belong
        // together.
        c.fill(tick, solid(i < 8 ? accent : white(0.22f)));
    }
    c.fill(shape::rotate(shape::line(m, {m.x, m.y - r + 62}, 12), m, 240), solid(white(0.92f)));
    c.fill(shape::rotate(shape::line(m, {m.x, m.y - r + 90}, 12), m, 320), solid(white(0.75f)));
    c.fill(shape::circle(m, 16), solid(accent));
}

void translator_motif(Canvas& c, Point m, Color accent) {
    // The tail is a 40 pixel square turned by 45 degrees about a point on the bubble's lower edge,
    // so its corner sticks out about 28 pixels below.
    Shape left = shape::unite(shape::rect(m.x - 230, m.y - 120, 260, 150, 28),
                              shape::rotate(shape::rect(m.x - 190, m.y + 10, 40, 40, 6), {m.x - 170, m.y + 30}, 45));
    panel(c, left, 12);
    text_lines(c, m.x - 200, m.y - 78, 200, 3, 0.45f);
    Shape right = shape::unite(shape::rect(m.x - 20, m.y - 10, 260, 150, 28),
                               shape::rotate(shape::rect(m.x + 160, m.y + 110, 40, 40, 6), {m.x + 180, m.y + 130}, 45));
    c.fill(shape::translate(right, 0, 12), solid(rgb(0x000000, 0.28f)), 36);
    c.fill(right, solid(with_alpha(accent, 0.85f)));
    text_lines(c, m.x + 10, m.y + 32, 200, 3, 0.75f);
}

// Shifts the accent 35 degrees away from the base hue so that it stands out from the background
// while following the product's colour.
Color accent_for(float hue) { return hsl(hue + 35, 0.85f, 0.64f); }

}  // namespace

// Later fills cover earlier ones, so the order of the steps is part of the picture. The motif sits
// right of the middle, around x = 864, leaving the left side for text.
RgbaImage draw_hero(float hue, int motif) {
    const float w = kHeroWidth, h = kHeroHeight;
    Canvas c(kHeroWidth, kHeroHeight);
    c.fill(linear_gradient({0, 0}, {w, h},
                           {{0, hsl(hue, 0.45f, 0.12f)}, {0.55f, hsl(hue + 14, 0.55f, 0.21f)}, {1, hsl(hue + 28, 0.6f, 0.30f)}}));
    glow(c, {w * 0.78f, h * 0.22f}, 480, hsl(hue + 18, 0.8f, 0.55f, 0.50f));
    glow(c, {w * 0.12f, h * 1.05f}, 400, hsl(hue - 25, 0.7f, 0.45f, 0.38f));

    // The dot grid is cut to a rounded rectangle on the right, and the gradient fades the dots out
    // from its middle.
    c.fill(shape::intersect(shape::dot_grid(24, 1.8f), shape::rect(w * 0.48f, 30, w * 0.5f, h - 60, 30)),
           radial_gradient({w * 0.73f, h * 0.5f}, 330, {{0, white(0.16f)}, {1, white(0)}}));
    // Thin rings 2 pixels wide that run off the canvas. The second has its centre 40 pixels above
    // the top edge, so just its lower arc shows.
    for (auto [x, y, r] : {std::tuple{w * 0.93f, h * 0.9f, 190.0f}, {w * 0.30f, -40.0f, 150.0f}}) {
        c.fill(shape::subtract(shape::circle({x, y}, r), shape::circle({x, y}, r - 2)), solid(white(0.10f)));
    }
    // The phase follows the hue, so products of different hues get differently placed waves.
    wave(c, h * 0.80f, 18, 520, hue / 40, 3, white(0.14f));
    wave(c, h * 0.86f, 12, 380, hue / 25, 2, white(0.10f));

    Color accent = accent_for(hue);
    Point centre{w * 0.72f, h * 0.48f};
    // Wraps around, so motif 7 draws the same motif as 2; the default branch serves remainder 4.
    switch (motif % 5) {
        case 0: notes_motif(c, centre, accent); break;
        case 1: backup_motif(c, centre, accent); break;
        case 2: recorder_motif(c, centre, accent); break;
        case 3: focus_motif(c, centre, accent); break;
        default: translator_motif(c, centre, accent); break;
    }

    // Hue 200 with motif 2 gives seed 2002, so two products with one motif still get different
    // dots when their hues differ.
    Scatter scatter(static_cast<std::uint32_t>(hue * 10) + static_cast<std::uint32_t>(motif));
    for (int i = 0; i < 9; ++i) {
        // Braces evaluate left to right, which fixes x before y. A dot takes four numbers (x, y,
        // radius, alpha); adding or reordering a draw changes the dots that follow.
        Point p{scatter.between(w * 0.42f, w * 0.98f), scatter.between(h * 0.06f, h * 0.94f)};
        float r = scatter.between(2.5f, 6.5f);
        c.fill(shape::circle(p, r), solid(with_alpha(accent, scatter.between(0.35f, 0.85f))));
    }

    // Cards and banners lay text over the left and the bottom: keep those parts calm and darker.
    c.fill(linear_gradient({0, 0}, {w * 0.55f, 0}, {{0, rgb(0x000000, 0.30f)}, {1, rgb(0x000000, 0)}}));
    c.fill(linear_gradient({0, h * 0.45f}, {0, h}, {{0, rgb(0x000000, 0)}, {1, rgb(0x000000, 0.38f)}}));
    return c.to_image(false);
}

// The scene and the tint repeat every four variants, while the seed uses the full variant.
// Variants 0 and 4 therefore share a chart but differ in bar heights. Scenes 2 and 3 take no
// random numbers, so variants 2 and 6 of one hue look the same.
RgbaImage draw_section(float hue, int variant) {
    const float w = kSectionWidth, h = kSectionHeight;
    // A small shift per picture keeps a product's pictures apart while staying in its colour family.
    float tint = hue + static_cast<float>(variant % 4) * 8;
    Canvas c(kSectionWidth, kSectionHeight);
    c.fill(linear_gradient({0, 0}, {w, h}, {{0, hsl(tint, 0.38f, 0.14f)}, {1, hsl(tint + 20, 0.5f, 0.24f)}}));
    c.fill(shape::stripes(-28, 30, 9), solid(white(0.03f)));
    glow(c, {w * 0.5f, h * 0.55f}, 380, hsl(tint + 20, 0.75f, 0.5f, 0.35f));

    Color accent = accent_for(tint);
    Scatter scatter(static_cast<std::uint32_t>(hue * 7) + static_cast<std::uint32_t>(variant) * 31);
    switch (variant % 4) {
        case 0: {  // a rising bar chart
            float base = h * 0.80f;
            c.fill(shape::line({w * 0.22f, base + 14}, {w * 0.78f, base + 14}, 3), solid(white(0.25f)));
            for (int i = 0; i < 8; ++i) {
                float x = w * 0.24f + static_cast<float>(i) * 66;
                // Bars grow by 22 pixels a step with up to 14 of jitter, so one can end up to 6
                // below its left neighbour. The tallest is under 228, which keeps its top below y
                // = 60 when the base is at 288.
                float bar = 60 + static_cast<float>(i) * 22 + scatter.between(-14, 14);
                Color top = i == 7 ? accent : white(0.22f + 0.04f * static_cast<float>(i));
                c.fill(shape::rect(x, base - bar, 40, bar, 10), linear_gradient({0, base - bar}, {0, base},
                                                                                {{0, top}, {1, with_alpha(top, 0.12f)}}));
            }
            break;
        }
        case 1: {  // connected nodes
            Point nodes[7];
            for (int i = 0; i < 7; ++i) {
                float a = static_cast<float>(i) * 2 * kPi / 7 + 0.4f;
                // Angles are evenly spaced and just the distances vary, so the nodes keep their
                // order around the centre. Vertical reach is smaller because the picture is 1000
                // by 360: nodes stay between y = 50 and 310.
                nodes[i] = {w * 0.5f + std::cos(a) * scatter.between(190, 290), h * 0.5f + std::sin(a) * scatter.between(90, 130)};
            }
            for (int i = 0; i < 7; ++i) {
                // The remainder joins node 6 back to node 0 and closes the ring. Lines come before
                // the discs, which then hide the line ends.
                c.fill(shape::line(nodes[i], nodes[(i + 1) % 7], 3), solid(white(0.22f)));
                c.fill(shape::line(nodes[i], {w * 0.5f, h * 0.5f}, 2), solid(white(0.14f)));
            }
            for (int i = 0; i < 7; ++i) {
                c.fill(shape::circle(nodes[i], 17), solid(white(0.9f)));
                c.fill(shape::circle(nodes[i], 9), solid(hsl(tint + 20, 0.5f, 0.25f)));
            }
            c.fill(shape::circle({w * 0.5f, h * 0.5f}, 40), solid(accent));
            c.fill(shape::circle({w * 0.5f, h * 0.5f}, 56), solid(with_alpha(accent, 0.25f)));
            break;
        }
        case 2: {  // overlapping circles
            float r = 120;
            // Centres 160 apart with radius 120 make the two large circles overlap by 80 pixels in
            // the middle, where the third is laid.
            Point a{w * 0.5f - 80, h * 0.5f - 10}, b{w * 0.5f + 80, h * 0.5f - 10}, d{w * 0.5f, h * 0.5f + 40};
            c.fill(shape::circle(a, r), solid(with_alpha(accent, 0.55f)));
            c.fill(shape::circle(b, r), solid(hsl(tint - 40, 0.7f, 0.6f, 0.45f)));
            c.fill(shape::circle(d, r * 0.7f), solid(white(0.30f)));
            c.fill(shape::subtract(shape::circle(d, r * 0.7f), shape::circle(d, r * 0.7f - 2)), solid(white(0.6f)));
            break;
        }
        default: {  // layered waves
            for (int i = 0; i < 4; ++i) {
                float fi = static_cast<float>(i);
                // Lower waves are flatter, longer, thinner and paler. Wave 0 lies at y = 108 with
                // amplitude 26 and width 8; wave 3 at about 248 with amplitude 14 and width 5.
                wave(c, h * (0.30f + 0.13f * fi), 26 - 4 * fi, 300 + 60 * fi, fi * 1.3f, 8 - fi,
                     i == 0 ? accent : white(0.45f - 0.09f * fi));
            }
            break;
        }
    }
    return c.to_image(false);
}

// An unknown ending falls back to PNG, as picture_content_type does for the header.
std::vector<std::uint8_t> encode_picture(const std::string& name, const RgbaImage& image) {
    if (name.ends_with(".jpg")) return encode_jpeg(image, {.quality = 88, .progressive = true});
    if (name.ends_with(".webp")) return encode_webp(image, false, 85.0f);
    return encode_png(image);
}

PictureSet make_pictures(const std::vector<DemoProduct>& products) {
    struct Job {
        std::string name;
        std::function<RgbaImage()> draw;
        std::vector<std::uint8_t> png;
    };
    std::vector<Job> jobs;
    for (const DemoProduct& p : products) {
        // The lambda refers to the product instead of copying it. That holds because the threads
        // are joined before this function returns, while the caller's vector is still alive.
        jobs.push_back({hero_picture(p), [&p] { return draw_hero(p.hue, p.motif); }, {}});
        for (std::size_t i = 0; i < p.sections.size(); ++i) {
            // Starting at the product's motif varies the first scene: motif 2 with three sections
            // draws scenes 2, 3 and 0.
            int variant = static_cast<int>(i) + p.motif;
            jobs.push_back({section_picture(p, i), [&p, variant] { return draw_section(p.hue, variant); }, {}});
        }
    }
    // Drawing and encoding take a few seconds in all; share them out over the cores.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic increment hands an index to one thread alone, and a thread writes just the
        // png of its own job, so the vector needs no lock. It must not grow once the threads have
        // started.
        for (std::size_t i = next++; i < jobs.size(); i = next++) jobs[i].png = encode_picture(jobs[i].name, jobs[i].draw());
    };
    std::vector<std::thread> workers;
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
    unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
    for (unsigned i = 1; i < cores; ++i) workers.emplace_back(work);
    // The calling thread takes jobs too, which is why the loop above starts at 1: four cores mean
    // three extra threads.
    work();
    for (std::thread& t : workers) t.join();

    PictureSet set;
    // Runs after the joins, so the results are complete and visible here. If two jobs share a
    // name, the later one replaces the earlier.
    for (Job& job : jobs) set[job.name] = std::move(job.png);
    return set;
}

}  // namespace orvel::demo
