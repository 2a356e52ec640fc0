/*
 * Turns a parsed KiCad footprint into an SVG. It measures the area from the pads plus graphics on
 * drawn layers, then adds a margin and a strip below for the scale bar. It paints in a fixed order
 * so later items cover earlier ones: layer graphics bottom to top; pads back, then front, then
 * through-hole; drills; front silkscreen; the pad-1 ring and label; and the scale bar. When
 * nothing on a drawn layer has extent, every graphic is drawn in one fallback colour instead.
 */
#include "builtin/render/footprint_svg.h"

#include <cmath>

#include <fmt/format.h>

#include "kicad/symbol_library.h"
#include "builtin/render/svg_writer.h"

namespace pw::render {

namespace {

using kicad::FootprintGraphic;
using kicad::Pad;
using kicad::PadType;

constexpr const char* kBackground = "#0e1a26";
constexpr const char* kFrontCopper = "#c83434";
constexpr const char* kBackCopper = "#4d7fc4";
constexpr const char* kThroughCopper = "#c2a23a";
// Same as the background, so holes look punched through the copper.
constexpr const char* kDrill = "#0e1a26";
constexpr const char* kPinOne = "#39e6ff";

struct LayerStyle {
  const char* layer;
  const char* colour;
};
// Drawn bottom to top.
constexpr LayerStyle kLayers[] = {
    {"B.CrtYd", "#a0409a"}, {"B.Fab", "#58708a"}, {"B.SilkS", "#8a7fb0"}, {"B.Cu", "#4d7fc4"},
    {"F.CrtYd", "#ff40e0"}, {"F.Fab", "#a8b4c0"}, {"Edge.Cuts", "#d0d040"}, {"F.Cu", "#c83434"},
};
// Drawn only when nothing else is: logos and notes on the user layers.
constexpr const char* kFallbackColour = "#9aa6b2";
constexpr const char* kFrontSilk = "#f2eda1";

bool is_drawn_layer(const std::string& layer) {
  for (const auto& l : kLayers)
    if (layer == l.layer) return true;
  // F.SilkS counts as drawn although kLayers lacks it, because it is painted separately, above the
  // pads.
  return layer == "F.SilkS";
}

void draw_graphic(SvgWriter& svg, const FootprintGraphic& g, const char* colour) {
  // A zero or negative width becomes 0.1 so the stroke stays visible. An empty fill means outline
  // only.
  double w = g.width > 0 ? g.width : 0.1;
  std::string fill = g.filled ? colour : "";
  switch (g.kind) {
    case FootprintGraphic::Kind::Line:
      svg.line(g.points[0], g.points[1], colour, w);
      break;
    case FootprintGraphic::Kind::Rect: {
      Box b;
      b.add(g.points[0]);
      b.add(g.points[1]);
      svg.rect(b, colour, w, fill);
      break;
    }
    case FootprintGraphic::Kind::Circle:
      svg.circle(g.points[0], g.radius, colour, w, fill);
      break;
    case FootprintGraphic::Kind::Arc:
      // Arcs become an open, never filled polyline from kicad::arc_points over their three points.
      svg.polyline(kicad::arc_points(g.points[0], g.points[1], g.points[2]), colour, w, "", false);
      break;
    case FootprintGraphic::Kind::Poly:
      svg.polyline(g.points, colour, w, fill, true);
      break;
    case FootprintGraphic::Kind::Text:
      // Only a visible reference text is drawn. Other text roles are skipped.
      if (!g.hidden && g.text_role == "reference")
        svg.text(g.points[0], g.text, g.text_size, colour, "middle", -g.angle);
      break;
  }
}

const char* pad_colour(const Pad& p) {
  // A pad on both copper sides gets the through colour. Pads on neither side never reach here,
  // because callers skip non-copper pads.
  if (p.front_copper() && p.back_copper()) return kThroughCopper;
  return p.front_copper() ? kFrontCopper : kBackCopper;
}

// 1, 2 or 5 times a power of ten, about a fifth of the picture's width.
double scale_bar_length(double width) {
  // Example: width 12 gives target 2.4 and power 1. 5 is too big, 2 ≤ 2.4, so the bar is 2. The
  // 0.1 floor keeps log10 defined for tiny footprints.
  double target = std::max(width / 5, 0.1);
  double power = std::pow(10, std::floor(std::log10(target)));
  for (double m : {5.0, 2.0, 1.0})
    if (m * power <= target) return m * power;
  return power;
}

}  // namespace

Result<std::string> render_footprint_svg(const kicad::Footprint& fp) {
  Box content = fp.pad_bounds();
  for (const auto& g : fp.graphics)
    if (is_drawn_layer(g.layer)) content.add(g.bounds());
  // Pads count toward content too, so fallback happens only with no pads and no graphics on drawn
  // layers.
  bool fallback = content.empty();
  if (fallback)
    for (const auto& g : fp.graphics) content.add(g.bounds());
  if (content.empty()) return Error(fmt::format("footprint {} has nothing to draw", fp.name));

  double size = std::max(content.width(), content.height());
  // Example: size 10 mm gives margin 0.8 and bar room 1.2. Size 20 gives 1.6 and 2.4.
  double margin = std::max(0.5, 0.08 * size);
  Box view = content.grown(margin);
  double bar_room = std::max(1.2, 0.12 * size);
  view.max_y += bar_room;
  SvgWriter svg(view, 360, kBackground);

  if (fallback)
    for (const auto& g : fp.graphics) draw_graphic(svg, g, kFallbackColour);
  for (const auto& style : kLayers)
    for (const auto& g : fp.graphics)
      if (g.layer == style.layer) draw_graphic(svg, g, style.colour);

  // Back copper under front copper; through-hole pads last (they are on both).
  auto draw_pads = [&](auto wanted) {
    for (const auto& p : fp.pads) {
      if (!p.copper() || !wanted(p)) continue;
      const char* colour = pad_colour(p);
      svg.polyline(p.outline(), "", 0, colour, true);
    }
  };
  // Each pass walks all pads with its own filter, so the three groups stack in that order.
  draw_pads([](const Pad& p) { return !p.front_copper(); });
  draw_pads([](const Pad& p) { return p.front_copper() && !p.back_copper(); });
  draw_pads([](const Pad& p) { return p.front_copper() && p.back_copper(); });
  for (const auto& p : fp.pads) {
    if (!p.has_drill) continue;
    Point c = p.at + p.drill_offset;
    if (std::fabs(p.drill_width - p.drill_height) < 1e-6) {
      // Round holes are circles. Non-plated holes get a grey rim, plated ones none.
      svg.circle(c, p.drill_width / 2, p.type == PadType::NpThroughHole ? "#6c7a88" : "", 0.05, kDrill);
    } else {
      // An oval hole is built as a temporary oval pad, so its outline follows the pad's angle.
      Pad hole;
      hole.shape = kicad::PadShape::Oval;
      hole.at = c;
      hole.angle = p.angle;
      hole.width = p.drill_width;
      hole.height = p.drill_height;
      svg.polyline(hole.outline(), "", 0, kDrill, true);
    }
  }

  for (const auto& g : fp.graphics)
    if (g.layer == "F.SilkS") draw_graphic(svg, g, kFrontSilk);

  // Pad 1: a bright outline around every pad numbered 1.
  double ring = std::max(0.08, 0.012 * size);
  for (const auto& p : fp.pads)
    if (p.number == "1" && p.copper()) svg.polyline(p.outline(), kPinOne, ring, "", true);
  for (const auto& p : fp.pads)
    if (p.number == "1" && p.copper()) {
      Box b = p.bounds();
      // Example: a 1.0×0.6 pad gives 0.6×0.6 = 0.36, inside the 0.3–1.5 clamp.
      double label = std::clamp(std::min(b.width(), b.height()) * 0.6, 0.3, 1.5);
      svg.text(b.centre(), "1", label, "#ffffff", "middle", 0, "bold");
      break;
    }

  // Scale bar along the bottom left.
  double length = scale_bar_length(content.width() + 2 * margin);
  double thickness = std::max(0.05, bar_room * 0.12);
  Point start = {view.min_x + margin * 0.6, view.max_y - bar_room * 0.45};
  svg.line(start, {start.x + length, start.y}, "#ffffff", thickness);
  svg.line({start.x, start.y - thickness * 2}, {start.x, start.y + thickness * 2}, "#ffffff", thickness * 0.7);
  svg.line({start.x + length, start.y - thickness * 2}, {start.x + length, start.y + thickness * 2}, "#ffffff",
           thickness * 0.7);
  std::string label = fmt::format("{} mm", svg_number(length));
  svg.text({start.x + length + bar_room * 0.25, start.y}, label, bar_room * 0.42, "#ffffff", "start");
  return svg.finish();
}

}  // namespace pw::render
