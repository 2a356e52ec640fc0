/*
 * Finds where a footprint marks pin 1 by scanning its F.SilkS graphics in order and returning the
 * first small circle (radius at most 0.6) or small filled polygon (longer side at most 1.5). Only
 * when neither exists does it fall back to a short diagonal edge of the F.Fab outline that sits
 * near a corner of that outline's bounding box.
 */
#include "builtin/crosscheck/pin_one_marker.h"

#include <cmath>

namespace pw::crosscheck {

using kicad::Box;
using kicad::FootprintGraphic;
using kicad::Point;

namespace {

bool is_diagonal(Point a, Point b) {
  double dx = std::fabs(b.x - a.x), dy = std::fabs(b.y - a.y);
  // Both spans must exceed 0.05 and differ by under 35% of the larger one: dx 0.5 and dy 0.4
  // differ by 0.1, under 0.175, so the edge counts.
  return dx > 0.05 && dy > 0.05 && std::fabs(dx - dy) < 0.35 * std::max(dx, dy);
}

// A short 45° edge of the fabrication outline that cuts one of its corners.
std::optional<PinOneMarker> fab_chamfer(const kicad::Footprint& fp) {
  Box outline;
  std::vector<std::pair<Point, Point>> edges;
  for (const auto& g : fp.graphics) {
    if (g.layer != "F.Fab") continue;
    if (g.kind == FootprintGraphic::Kind::Line) {
      edges.emplace_back(g.points[0], g.points[1]);
    } else if (g.kind == FootprintGraphic::Kind::Poly) {
      // The modulo closes the polygon, so its last point joins back to the first.
      for (std::size_t i = 0; i < g.points.size(); ++i)
        edges.emplace_back(g.points[i], g.points[(i + 1) % g.points.size()]);
    } else {
      continue;
    }
    // Only lines and polygons widen the outline, since every other kind reaches the continue
    // above.
    outline.add(g.bounds());
  }
  if (outline.empty()) return std::nullopt;
  // For a 3×2 outline the limit is 0.8, so an edge may be at most 1.2 long and its midpoint must
  // lie within 0.8 of a corner.
  double limit = 0.4 * std::min(outline.width(), outline.height());
  const Point corners[4] = {{outline.min_x, outline.min_y},
                            {outline.max_x, outline.min_y},
                            {outline.min_x, outline.max_y},
                            {outline.max_x, outline.max_y}};
  for (auto [a, b] : edges) {
    if (!is_diagonal(a, b) || kicad::distance(a, b) > limit * 1.5) continue;
    Point mid = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    for (Point c : corners)
      if (kicad::distance(mid, c) < limit) return PinOneMarker{mid, "fabrication chamfer"};
  }
  return std::nullopt;
}

}  // namespace

std::optional<PinOneMarker> find_pin_one_marker(const kicad::Footprint& fp) {
  for (const auto& g : fp.graphics) {
    if (g.layer != "F.SilkS") continue;
    if (g.kind == FootprintGraphic::Kind::Circle && g.radius <= 0.6)
      return PinOneMarker{g.points[0], "silkscreen dot"};
    if (g.kind == FootprintGraphic::Kind::Poly && g.filled) {
      Box b = g.bounds();
      if (std::max(b.width(), b.height()) <= 1.5) return PinOneMarker{b.centre(), "silkscreen arrow"};
    }
  }
  return fab_chamfer(fp);
}

}  // namespace pw::crosscheck
