// A small software rasteriser for generated pictures (logo, demo artwork). Every shape is a
// signed distance function, so edges are anti-aliased from the distance to each pixel centre and
// nothing depends on a GUI, a GPU or a font.
#pragma once
#include "image/image.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace orvel::art {

// Straight (not premultiplied) colour, every channel in 0..1.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;
};

Color rgb(std::uint32_t hex, float alpha = 1.0f);
// Hue in degrees, saturation and lightness in 0..1.
Color hsl(float hue, float saturation, float lightness, float alpha = 1.0f);
Color mix(Color from, Color to, float t);
Color with_alpha(Color c, float alpha);

struct Point {
    float x = 0, y = 0;
};

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Colour at a point of the canvas (pixel centres sit at +0.5).
using Paint = std::function<Color(Point)>;

struct Stop {
    float at = 0;  // 0..1 along the gradient
    Color color;
};

Paint solid(Color c);
// Stops must be given in ascending order; outside the first and last stop the end colours hold.
Paint linear_gradient(Point from, Point to, std::vector<Stop> stops);
Paint radial_gradient(Point centre, float radius, std::vector<Stop> stops);

// Signed distance in pixels (negative inside) and the box outside which the shape is empty.
struct Shape {
    std::function<float(Point)> distance;
    Box bounds;
};

namespace shape {
Shape circle(Point centre, float radius);
Shape rect(float x, float y, float w, float h, float radius = 0);
// A thick line with round caps.
Shape line(Point a, Point b, float width);
Shape everywhere();
Shape unite(Shape a, Shape b);
Shape subtract(Shape from, Shape cut);
Shape intersect(Shape a, Shape b);
Shape rotate(Shape s, Point pivot, float degrees);
Shape translate(Shape s, float dx, float dy);
Shape scale(Shape s, Point pivot, float factor);
// Periodic patterns, unbounded: intersect them with a shape to confine them.
Shape dot_grid(float spacing, float radius);
Shape stripes(float degrees, float period, float width);
}  // namespace shape

class Canvas {
public:
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    // Paints over the shape ("source over"). A softness above 1 widens the edge ramp to that many
    // pixels, for glows and shadows.
    void fill(const Shape& s, const Paint& paint, float softness = 0);
    void fill(const Paint& paint);

    Color pixel(int x, int y) const;
    // With dither, a fixed ordered pattern of under one level hides banding in wide gradients.
    RgbaImage to_image(bool dither = false) const;

private:
    int width_;
    int height_;
    std::vector<float> premultiplied_;  // r, g, b, a per pixel, rows top to bottom
};

}  // namespace orvel::art
