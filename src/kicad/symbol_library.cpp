/*
 * Builds a SymbolLibrary from the parsed tree of a .kicad_sym file. parse_symbol_library checks
 * the root's head and reads each top-level symbol into a Symbol with its properties, pin display
 * settings and units. It then copies units from parents into derived symbols that have none of
 * their own. The readers take a missing number as 0 or a stated default and skip items they do not
 * know instead of failing. read_symbol_library adds the file name to any error, and arc_points
 * turns a three-point arc into a polyline.
 */
#include "kicad/symbol_library.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/file_io.h"
#include "kicad/sexpr.h"

namespace pw::kicad {

namespace {

// A missing node gives the origin; `first` lets a caller read from another offset (the default is
// just after the head).
Point read_xy(const Node* n, std::size_t first = 1) {
  if (!n) return {};
  return {n->number_or(first, 0), n->number_or(first + 1, 0)};
}

// A `(stroke (width w))` form wins over a plain `(width w)`; the result is 0 when neither is
// present.
double stroke_width_of(const Node& n) {
  if (const Node* stroke = n.child("stroke"))
    if (const Node* w = stroke->child("width")) return w->number_or(1, 0);
  if (const Node* w = n.child("width")) return w->number_or(1, 0);
  return 0;
}

Fill fill_of(const Node& n) {
  const Node* fill = n.child("fill");
  if (!fill) return Fill::None;
  const Node* type = fill->child("type");
  // A missing type, or any value other than outline or background, gives Fill::None.
  std::string t = type ? type->text_at(1).value_or("none") : "none";
  if (t == "outline") return Fill::Outline;
  if (t == "background") return Fill::Background;
  return Fill::None;
}

// Old-style arcs give the centre through (radius (at x y) (length r) (angles a b)).
Point arc_mid_from_radius(const Node& arc, Point start, Point end) {
  const Node* radius = arc.child("radius");
  // With no radius form, the chord midpoint is used, so the arc is drawn as a straight line.
  if (!radius) return {(start.x + end.x) / 2, (start.y + end.y) / 2};
  Point centre = read_xy(radius->child("at"));
  // An explicit length wins; otherwise the radius is the distance from the centre to start.
  double r = radius->child("length") ? radius->child("length")->number_or(1, 0) : distance(centre, start);
  double a0 = std::atan2(start.y - centre.y, start.x - centre.x);
  double a1 = std::atan2(end.y - centre.y, end.x - centre.x);
  // Angles given in degrees override the ones computed from the endpoints.
  if (const Node* angles = radius->child("angles")) {
    a0 = angles->number_or(1, 0) * M_PI / 180;
    a1 = angles->number_or(2, 0) * M_PI / 180;
  }
  // Into (-π, π] in one step: a loop of 2π steps never ends on a huge angle.
  double sweep = std::remainder(a1 - a0, 2 * M_PI);
  // remainder lands in [-π, π], and -π is moved to π. Example: a0=170°, a1=-170° gives a
  // difference of -340°, a remainder of 20° and a mid angle of 180°.
  if (sweep <= -M_PI) sweep += 2 * M_PI;
  // A non-finite sweep becomes 0, which puts mid at the start angle.
  if (!std::isfinite(sweep)) sweep = 0;
  double mid = a0 + sweep / 2;
  return {centre.x + r * std::cos(mid), centre.y + r * std::sin(mid)};
}

std::optional<SymbolGraphic> read_graphic(const Node& n) {
  std::string_view head = n.head();
  SymbolGraphic g;
  g.stroke_width = stroke_width_of(n);
  g.fill = fill_of(n);
  if (head == "rectangle") {
    g.kind = SymbolGraphic::Kind::Rectangle;
    g.points = {read_xy(n.child("start")), read_xy(n.child("end"))};
  } else if (head == "polyline" || head == "bezier") {
    g.kind = SymbolGraphic::Kind::Polyline;
    if (const Node* pts = n.child("pts"))
      for (const Node* xy : pts->children("xy")) g.points.push_back(read_xy(xy));
    // A polyline or bezier with no points is dropped; a bezier's control points are kept as plain
    // polyline points.
    if (g.points.empty()) return std::nullopt;
  } else if (head == "circle") {
    g.kind = SymbolGraphic::Kind::Circle;
    g.points = {read_xy(n.child("center"))};
    g.radius = n.child("radius") ? n.child("radius")->number_or(1, 0) : 0;
  } else if (head == "arc") {
    g.kind = SymbolGraphic::Kind::Arc;
    Point start = read_xy(n.child("start")), end = read_xy(n.child("end"));
    Point mid = n.child("mid") ? read_xy(n.child("mid")) : arc_mid_from_radius(n, start, end);
    g.points = {start, mid, end};
  } else if (head == "text") {
    g.kind = SymbolGraphic::Kind::Text;
    g.text = n.text_at(1).value_or("");
    const Node* at = n.child("at");
    g.points = {read_xy(at)};
    // An angle above 360 is divided by 10, so 900 gives 90; 360 itself is kept as it is.
    g.angle = at ? at->number_or(3, 0) / (at->number_or(3, 0) > 360 ? 10 : 1) : 0;
    if (const Node* effects = n.child("effects"))
      if (const Node* font = effects->child("font"))
        if (const Node* size = font->child("size")) g.text_size = size->number_or(1, 1.27);
  } else {
    return std::nullopt;
  }
  return g;
}

Pin read_pin(const Node& n) {
  Pin p;
  p.electrical_type = n.text_at(1).value_or("");
  p.shape = n.text_at(2).value_or("");
  const Node* at = n.child("at");
  p.at = read_xy(at);
  p.angle = at ? at->number_or(3, 0) : 0;
  p.length = n.child("length") ? n.child("length")->number_or(1, 0) : 0;
  // has_flag accepts both a bare `hide` and `(hide yes)`.
  p.hidden = n.has_flag("hide");
  if (const Node* name = n.child("name")) p.name = name->text_at(1).value_or("");
  if (const Node* number = n.child("number")) p.number = number->text_at(1).value_or("");
  return p;
}

// "NAME_U_S": the unit and body style numbers at the end of a sub-symbol's name.
void unit_and_style(const std::string& name, int& unit, int& style) {
  // Example: "LM358_2_1" gives unit 2 and style 1. A name without two underscores leaves both at
  // 0.
  unit = 0;
  style = 0;
  auto last = name.rfind('_');
  if (last == std::string::npos || last == 0) return;
  auto before = name.rfind('_', last - 1);
  if (before == std::string::npos) return;
  // stoi throws on text that does not start with a number, and both values then reset to 0.
  try {
    unit = std::stoi(name.substr(before + 1, last - before - 1));
    style = std::stoi(name.substr(last + 1));
  } catch (...) {
    unit = 0;
    style = 0;
  }
  // Out-of-range values set both to -1, and read_symbol skips that sub-symbol.
  if (unit < 0 || unit > kMaxSymbolUnits || style < 0 || style > 2) unit = style = -1;
}

SymbolUnit read_unit(const Node& n, int unit, int style) {
  SymbolUnit u;
  u.unit = unit;
  u.style = style;
  for (const Node& item : n.items) {
    if (!item.is_list) continue;
    if (item.head() == "pin") {
      Pin p = read_pin(item);
      p.unit = unit;
      // Style 0 pins are stored as style 1, so pins() includes them.
      p.style = style == 0 ? 1 : style;
      u.pins.push_back(std::move(p));
    } else if (auto g = read_graphic(item)) {
      u.graphics.push_back(std::move(*g));
    }
  }
  return u;
}

Symbol read_symbol(const Node& n) {
  Symbol s;
  s.name = n.text_at(1).value_or("");
  if (const Node* ext = n.child("extends")) s.extends = ext->text_at(1).value_or("");
  // The presence of a `(power …)` list alone marks the symbol.
  s.power = n.child("power") != nullptr;
  if (const Node* numbers = n.child("pin_numbers")) s.show_pin_numbers = !numbers->has_flag("hide");
  if (const Node* names = n.child("pin_names")) {
    s.show_pin_names = !names->has_flag("hide");
    if (const Node* offset = names->child("offset")) s.pin_name_offset = offset->number_or(1, 0.508);
  }
  for (const Node* prop : n.children("property"))
    if (auto key = prop->text_at(1)) s.properties[*key] = prop->text_at(2).value_or("");
  // Graphics or pins written straight into the symbol belong to every unit.
  SymbolUnit direct = read_unit(n, 0, 0);
  if (!direct.graphics.empty() || !direct.pins.empty()) s.units.push_back(std::move(direct));
  for (const Node* sub : n.children("symbol")) {
    int unit = 0, style = 0;
    unit_and_style(sub->text_at(1).value_or(""), unit, style);
    if (unit < 0) continue;  // a unit or body style no symbol has
    s.units.push_back(read_unit(*sub, unit, style));
  }
  return s;
}

}  // namespace

int Symbol::unit_count() const {
  // Starting at 1 makes a symbol with only common drawings report one unit.
  int count = 1;
  for (const auto& u : units) count = std::max(count, u.unit);
  return count;
}

std::vector<const Pin*> Symbol::pins() const {
  std::vector<const Pin*> all;
  for (const auto& u : units)
    if (u.style <= 1)
      for (const auto& p : u.pins) all.push_back(&p);
  return all;
}

const Symbol* SymbolLibrary::find(std::string_view name) const {
  // With duplicate names, the first symbol in the file wins.
  for (const auto& s : symbols)
    if (s.name == name) return &s;
  return nullptr;
}

Result<SymbolLibrary> parse_symbol_library(std::string_view text) {
  auto root = parse_sexpr(text);
  if (!root) return root.error();
  if (root->head() != "kicad_symbol_lib")
    return Error(fmt::format("line {}: not a symbol library (starts with '{}')", root->line, root->head()));
  SymbolLibrary lib;
  for (const Node* n : root->children("symbol")) lib.symbols.push_back(read_symbol(*n));
  // A derived symbol draws its parent's body and pins; chains resolve
  // parent-first because KiCad writes the parent earlier in the file.
  for (auto& s : lib.symbols) {
    // A symbol with units of its own keeps them. Symbols are handled in file order, so a parent
    // written earlier already holds its copied units when its child is reached.
    if (s.extends.empty() || !s.units.empty()) continue;
    for (int hops = 0; hops < 8 && !s.extends.empty(); ++hops) {
      const Symbol* parent = lib.find(s.extends);
      // A symbol that names itself as its parent stops here with no units.
      if (!parent || parent == &s) break;
      if (!parent->units.empty()) {
        // Only units and the pin display settings are taken; the child's own name and properties
        // stay.
        s.units = parent->units;
        // A parent can only hide names or numbers; it never turns back on what the child hides.
        if (!parent->show_pin_names) s.show_pin_names = false;
        if (!parent->show_pin_numbers) s.show_pin_numbers = false;
        s.pin_name_offset = parent->pin_name_offset;
        break;
      }
      if (parent->extends.empty()) break;
    }
  }
  return lib;
}

Result<SymbolLibrary> read_symbol_library(const std::filesystem::path& file) {
  auto text = read_kicad_file(file);
  if (!text) return text.error().context(fmt::format("reading {}", file.string()));
  auto lib = parse_symbol_library(*text);
  if (!lib) return lib.error().context(fmt::format("parsing {}", file.string()));
  return lib;
}

const Symbol* main_symbol(const SymbolLibrary& library, std::string_view preferred) {
  if (const Symbol* s = library.find(preferred)) return s;
  // Falls back to the first symbol in file order.
  return library.symbols.empty() ? nullptr : &library.symbols.front();
}

std::vector<Point> arc_points(Point start, Point mid, Point end, int segments) {
  Point c;
  // For collinear points the three points come back as given, not segments+1 points.
  if (!circle_through(start, mid, end, c)) return {start, mid, end};
  double r = distance(c, start);
  double a0 = std::atan2(start.y - c.y, start.x - c.x);
  double am = std::atan2(mid.y - c.y, mid.x - c.x);
  double a1 = std::atan2(end.y - c.y, end.x - c.x);
  auto norm = [](double a) {
    // Maps any angle into [0, 2π).
    a = std::fmod(a, 2 * M_PI);
    if (a < 0) a += 2 * M_PI;
    return a;
  };
  // Sweep counter-clockwise from start to end; if mid is not on that way, go clockwise.
  double ccw_end = norm(a1 - a0), ccw_mid = norm(am - a0);
  // Example: start at 0° and end at 180° give ccw_end=π. A mid at 90° gives sweep π
  // (counter-clockwise); a mid at 270° gives sweep -π (clockwise).
  double sweep = ccw_mid <= ccw_end ? ccw_end : ccw_end - 2 * M_PI;
  // Start and end at almost the same angle are drawn as a full circle.
  if (std::fabs(sweep) < 1e-9) sweep = 2 * M_PI;
  std::vector<Point> pts;
  pts.reserve(segments + 1);
  for (int i = 0; i <= segments; ++i) {
    // This yields segments+1 points that include both ends; segments must be positive, because it
    // is a divisor.
    double a = a0 + sweep * i / segments;
    pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return pts;
}

}  // namespace pw::kicad
