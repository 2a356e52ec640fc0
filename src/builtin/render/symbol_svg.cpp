/*
 * Renders a schematic symbol to SVG. For each unit number it first collects pointers to the
 * graphics and visible pins that apply, with a bounding box in picture coordinates (y flipped from
 * the file's y up). The unit boxes are then laid out in a near-square grid with a 2.54 gap, each
 * getting an offset that moves its box's corner to its cell. Drawing takes three passes with those
 * offsets: background-filled bodies, then the other graphics, then pins with their numbers and
 * names.
 */
#include "builtin/render/symbol_svg.h"

#include <cmath>
#include <set>

#include <fmt/format.h>

#include "builtin/render/svg_writer.h"

namespace pw::render {

namespace {

using kicad::Fill;
using kicad::Pin;
using kicad::SymbolGraphic;

constexpr const char* kBodyStroke = "#840000";
constexpr const char* kBodyFill = "#ffffc2";
constexpr const char* kPinColour = "#840000";
constexpr const char* kNumberColour = "#a0522d";
constexpr const char* kNameColour = "#006464";
constexpr const char* kPinOneColour = "#d4145a";
constexpr double kDefaultStroke = 0.2;
constexpr double kNumberSize = 1.0;
constexpr double kNameSize = 1.1;

// File coordinates are y up; the picture is y down.
Point flip(Point p) { return {p.x, -p.y}; }

struct UnitDrawing {
  std::vector<const SymbolGraphic*> graphics;
  std::vector<const Pin*> pins;
  Box box;  // in picture coordinates
};

// A direction in picture coordinates for a pin angle.
Point pin_direction(double angle) {
  Point d = kicad::rotated({1, 0}, angle);
  // Rounding to a millionth removes trigonometric noise, so axis-aligned angles yield exact 0 and
  // ±1 components for the vertical test in draw_pin.
  return {std::round(d.x * 1e6) / 1e6, -std::round(d.y * 1e6) / 1e6};
}

// A circle grows the box by its radius plus half the stroke, and an arc by its sampled points.
// Text grows it only by 0.6 of its size around the anchor, whatever the text's length.
void add_graphic_bounds(Box& box, const SymbolGraphic& g) {
  double w = g.stroke_width / 2;
  switch (g.kind) {
    case SymbolGraphic::Kind::Circle:
      box.add(flip(g.points[0]), g.radius + w);
      break;
    case SymbolGraphic::Kind::Arc:
      for (Point p : kicad::arc_points(g.points[0], g.points[1], g.points[2])) box.add(flip(p), w);
      break;
    case SymbolGraphic::Kind::Text:
      box.add(flip(g.points[0]), g.text_size * 0.6);
      break;
    default:
      for (Point p : g.points) box.add(flip(p), w);
  }
}

void add_pin_bounds(Box& box, const Pin& p, bool names_outside) {
  Point a = flip(p.at), d = pin_direction(p.angle);
  // b is the body end of the pin, reached from the connection point a along the pin direction for
  // the pin's length.
  Point b = {a.x + d.x * p.length, a.y + d.y * p.length};
  box.add(a, 0.5);
  box.add(b, 0.5);
  // Room for the name beyond the body end when names are drawn along the line.
  if (names_outside) box.add({a.x + d.x * p.length / 2, a.y + d.y * p.length / 2}, 1.2);
}

std::string fill_colour(Fill fill) {
  switch (fill) {
    case Fill::Background: return kBodyFill;
    case Fill::Outline: return kBodyStroke;
    default: return "";
  }
}

void draw_graphic(SvgWriter& svg, const SymbolGraphic& g, Point offset) {
  auto at = [&](Point p) { return flip(p) + offset; };
  // A zero or negative stroke width in the file means the default width.
  double width = g.stroke_width > 0 ? g.stroke_width : kDefaultStroke;
  std::string fill = fill_colour(g.fill);
  switch (g.kind) {
    case SymbolGraphic::Kind::Rectangle: {
      Box b;
      b.add(at(g.points[0]));
      b.add(at(g.points[1]));
      svg.rect(b, kBodyStroke, width, fill);
      break;
    }
    case SymbolGraphic::Kind::Polyline: {
      std::vector<Point> pts;
      for (Point p : g.points) pts.push_back(at(p));
      svg.polyline(pts, kBodyStroke, width, fill, false);
      break;
    }
    case SymbolGraphic::Kind::Circle:
      svg.circle(at(g.points[0]), g.radius, kBodyStroke, width, fill);
      break;
    case SymbolGraphic::Kind::Arc: {
      std::vector<Point> pts;
      for (Point p : kicad::arc_points(g.points[0], g.points[1], g.points[2])) pts.push_back(at(p));
      svg.polyline(pts, kBodyStroke, width, fill, false);
      break;
    }
    case SymbolGraphic::Kind::Text:
      // The angle is negated because the picture's y axis is flipped.
      svg.text(at(g.points[0]), g.text, g.text_size, kBodyStroke, "middle", -g.angle);
      break;
  }
}

void draw_pin(SvgWriter& svg, const kicad::Symbol& symbol, const Pin& p, Point offset) {
  Point a = flip(p.at) + offset, d = pin_direction(p.angle);
  Point b = {a.x + d.x * p.length, a.y + d.y * p.length};
  // Pin 1 is found by its number text alone, so a symbol numbering its pins "A1" and up marks
  // none.
  bool pin_one = p.number == "1";
  svg.line(a, b, pin_one ? kPinOneColour : kPinColour, pin_one ? 0.3 : kDefaultStroke);
  if (p.shape == "inverted" || p.shape == "inverted_clock") {
    double r = 0.4;
    // The inversion bubble's centre sits one radius back from b, so its edge just touches the body
    // end.
    svg.circle({b.x - d.x * r, b.y - d.y * r}, r, kPinColour, kDefaultStroke, "");
  }
  if (pin_one) svg.circle(a, 0.45, kPinOneColour, 0.1, kPinOneColour);
  else svg.circle(a, 0.18, kPinColour, 0.08, "none");
  // With rounded directions a vertical pin has d.x of 0, so its texts are turned -90 degrees.
  bool vertical = std::fabs(d.x) < 0.5;
  double rotation = vertical ? -90 : 0;
  // The side "above" the pin line, as the user reads it.
  Point up = vertical ? Point{-1, 0} : Point{0, -1};
  Point mid = {(a.x + b.x) / 2, (a.y + b.y) / 2};
  // A name of "~" is treated as no name.
  std::string name = p.name == "~" ? "" : p.name;
  if (symbol.show_pin_numbers && !p.number.empty()) {
    Point at = {mid.x + up.x * 0.7, mid.y + up.y * 0.7};
    svg.text(at, p.number, kNumberSize, pin_one ? kPinOneColour : kNumberColour, "middle", rotation,
             pin_one ? "bold" : "normal");
  }
  if (symbol.show_pin_names && !name.empty()) {
    // A positive offset puts the name past the pin's end, inside the body. Otherwise the number
    // sits above the line at its midpoint and the name sits below it.
    if (symbol.pin_name_offset > 0) {
      Point at = {b.x + d.x * (symbol.pin_name_offset + 0.3), b.y + d.y * (symbol.pin_name_offset + 0.3)};
      // Text runs away from the pin into the body.
      bool forward = vertical ? d.y < 0 : d.x > 0;
      svg.text(at, name, kNameSize, kNameColour, forward ? "start" : "end", rotation);
    } else {
      Point at = {mid.x - up.x * 0.8, mid.y - up.y * 0.8};
      svg.text(at, name, kNameSize, kNameColour, "middle", rotation);
    }
  }
}

}  // namespace

Result<std::string> render_symbol_svg(const kicad::Symbol& symbol) {
  // The unit numbers the file uses, not every number up to the highest: a
  // file may name a unit 2147483647.
  std::set<int> units;
  for (const auto& unit : symbol.units)
    if (unit.unit > 0) units.insert(unit.unit);
  // A symbol whose units are all numbered 0 still gets one drawing, as unit 1.
  if (units.empty()) units.insert(1);
  std::vector<UnitDrawing> drawings;
  bool names_outside = symbol.pin_name_offset <= 0;
  for (int u : units) {
    UnitDrawing d;
    for (const auto& unit : symbol.units) {
      // Unit 0 holds shared parts and is drawn into every unit. Only body styles 0 and 1 are kept,
      // so alternate styles are left out.
      if (unit.style > 1 || (unit.unit != 0 && unit.unit != u)) continue;
      for (const auto& g : unit.graphics) {
        d.graphics.push_back(&g);
        add_graphic_bounds(d.box, g);
      }
      for (const auto& p : unit.pins) {
        if (p.hidden) continue;
        d.pins.push_back(&p);
        add_pin_bounds(d.box, p, names_outside);
      }
    }
    // A unit with no graphics and no visible pins gets no cell in the grid.
    if (!d.box.empty()) drawings.push_back(std::move(d));
  }
  if (drawings.empty()) return Error(fmt::format("symbol {} has nothing to draw", symbol.name));

  // Units in a grid, row by row, so a many-unit part stays card-shaped.
  int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(drawings.size()))));
  const double gap = 2.54;
  std::vector<Point> offsets(drawings.size());
  Box all;
  double y = 0;
  for (std::size_t row = 0; row * columns < drawings.size(); ++row) {
    double x = 0, row_height = 0;
    for (std::size_t i = row * columns; i < std::min(drawings.size(), (row + 1) * columns); ++i) {
      const Box& b = drawings[i].box;
      // The offset moves the unit box's top-left corner to (x, y), and each row is as tall as its
      // tallest unit.
      offsets[i] = {x - b.min_x, y - b.min_y};
      x += b.width() + gap;
      row_height = std::max(row_height, b.height());
      Box placed = b;
      placed.min_x += offsets[i].x, placed.max_x += offsets[i].x;
      placed.min_y += offsets[i].y, placed.max_y += offsets[i].y;
      all.add(placed);
    }
    y += row_height + gap;
  }
  // The margin is 6% of the larger side and at least 1 mm: a picture 40 mm wide gets 2.4 mm on
  // each side.
  Box view = all.grown(std::max(1.0, 0.06 * std::max(all.width(), all.height())));
  SvgWriter svg(view, 360, "#ffffff");
  // Filled bodies first so pins and texts stay on top.
  for (std::size_t i = 0; i < drawings.size(); ++i)
    for (const auto* g : drawings[i].graphics)
      if (g->fill == Fill::Background) draw_graphic(svg, *g, offsets[i]);
  for (std::size_t i = 0; i < drawings.size(); ++i)
    for (const auto* g : drawings[i].graphics)
      if (g->fill != Fill::Background) draw_graphic(svg, *g, offsets[i]);
  for (std::size_t i = 0; i < drawings.size(); ++i)
    for (const auto* p : drawings[i].pins) draw_pin(svg, symbol, *p, offsets[i]);
  return svg.finish();
}

}  // namespace pw::render
