// Plain 2D geometry shared by the KiCad models, the renders and the checks.
// Millimetres throughout.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace pw::kicad {

struct Point {
  double x = 0;
  double y = 0;
};

inline Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Rotates counter-clockwise by `degrees` in a y-up frame.
inline Point rotated(Point p, double degrees) {
  // Degrees to radians. For example, rotated({1,0}, 90) gives about (0, 1); the x part is only
  // near zero, because cos(π/2) is not exactly zero in floating point.
  double r = degrees * M_PI / 180.0;
  double c = std::cos(r), s = std::sin(r);
  return {p.x * c - p.y * s, p.x * s + p.y * c};
}

// An axis-aligned box; empty until something is added.
struct Box {
  // Min starts at +inf and max at -inf, so the first add sets all four bounds to that point, and
  // empty() holds until then.
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();

  bool empty() const { return min_x > max_x || min_y > max_y; }
  double width() const { return empty() ? 0 : max_x - min_x; }
  double height() const { return empty() ? 0 : max_y - min_y; }
  // On an empty box the sums are inf + -inf, so the centre is NaN; check empty() first.
  Point centre() const { return {(min_x + max_x) / 2, (min_y + max_y) / 2}; }

  void add(Point p) {
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  }
  // Adds the square around a circle: p=(1,1) with radius 0.5 gives the bounds 0.5..1.5 on both
  // axes.
  void add(Point p, double radius) {
    add(Point{p.x - radius, p.y - radius});
    add(Point{p.x + radius, p.y + radius});
  }
  void add(const Box& b) {
    // Adding an empty box's infinite corners would push the bounds to infinity, so an empty box
    // adds nothing.
    if (b.empty()) return;
    add(Point{b.min_x, b.min_y});
    add(Point{b.max_x, b.max_y});
  }
  Box grown(double margin) const {
    Box b = *this;
    // An empty box stays empty instead of turning its infinities into other values.
    if (empty()) return b;
    b.min_x -= margin;
    b.min_y -= margin;
    b.max_x += margin;
    b.max_y += margin;
    return b;
  }
  bool contains(const Box& inner) const {
    return !empty() && !inner.empty() && inner.min_x >= min_x && inner.max_x <= max_x && inner.min_y >= min_y &&
           inner.max_y <= max_y;
  }
  // Edges that touch count as overlapping; if either box is empty, both this test and contains
  // give false.
  bool overlaps(const Box& other) const {
    return !empty() && !other.empty() && other.min_x <= max_x && other.max_x >= min_x && other.min_y <= max_y &&
           other.max_y >= min_y;
  }
};

// The centre of the circle through three points; nullopt-like flag when they
// are (nearly) collinear.
inline bool circle_through(Point a, Point b, Point c, Point& centre) {
  // d is zero exactly when the points are collinear; when it is below 1e-12, centre is left
  // untouched. Example: (1,0), (0,1), (-1,0) give d=4 and centre (0,0).
  double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
  if (std::fabs(d) < 1e-12) return false;
  double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
  centre = {(a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
            (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d};
  return true;
}

}  // namespace pw::kicad
