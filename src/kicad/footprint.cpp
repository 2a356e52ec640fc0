/*
 * Parses a KiCad footprint S-expression into the Footprint model and derives geometry from it.
 * parse_footprint walks the root's top-level lists: pads go to read_pad, models to read_model, and
 * fp_*, gr_* and property lists to read_graphic. Reference and Value texts also fill the
 * footprint's reference and value. A pad builds its copper outline from shape, size, angle and
 * custom primitives in footprint coordinates. Pad and courtyard boxes build on those outlines and
 * on graphic bounds. Missing numbers fall back to defaults; only unparsable text or a root other
 * than footprint or module is an error.
 */
#include "kicad/footprint.h"

#include <fmt/format.h>

#include "core/file_io.h"
#include "kicad/sexpr.h"
#include "kicad/symbol_library.h"

namespace pw::kicad {

namespace {

// A null node gives the origin, and a missing number gives 0; items 1 and 2 follow the list's
// head.
Point read_xy(const Node* n) {
  if (!n) return {};
  return {n->number_or(1, 0), n->number_or(2, 0)};
}

// Takes the width from a direct (width w) or from (stroke (width w)), else 0.
double width_of(const Node& n) {
  if (const Node* w = n.child("width")) return w->number_or(1, 0);
  if (const Node* stroke = n.child("stroke"))
    if (const Node* w = stroke->child("width")) return w->number_or(1, 0);
  return 0;
}

bool filled_of(const Node& n) {
  const Node* fill = n.child("fill");
  if (!fill) return false;
  // Only "solid", "yes" or "true" count as filled; "none" or an absent fill does not.
  auto v = fill->text_at(1).value_or("");
  return v == "solid" || v == "yes" || v == "true";
}

std::string layer_of(const Node& n) {
  if (const Node* layer = n.child("layer")) return layer->text_at(1).value_or("");
  return "";
}

std::vector<Point> read_pts(const Node* pts) {
  std::vector<Point> points;
  if (!pts) return points;
  for (const Node* xy : pts->children("xy")) points.push_back(read_xy(xy));
  // Arcs inside polygons (`(arc (start) (mid) (end))`) become segments.
  for (const Node* arc : pts->children("arc")) {
    // Each arc is turned into segments by arc_points from its start, mid and end points.
    auto seg = arc_points(read_xy(arc->child("start")), read_xy(arc->child("mid")), read_xy(arc->child("end")), 8);
    points.insert(points.end(), seg.begin(), seg.end());
  }
  return points;
}

// Lines, shapes and texts of the footprint (fp_*) or of a custom pad (gr_*).
std::optional<FootprintGraphic> read_graphic(const Node& n) {
  std::string_view head = n.head();
  // Accepts fp_ or gr_ heads with at least one character after the prefix, plus property; any
  // other list yields nullopt.
  if (head.size() < 4 || !(head.substr(0, 3) == "fp_" || head.substr(0, 3) == "gr_")) {
    if (head != "property") return std::nullopt;
  }
  // Strips the 3-character prefix, so "fp_line" and "gr_line" both give "line".
  std::string_view kind = head == "property" ? "text" : head.substr(3);
  FootprintGraphic g;
  g.layer = layer_of(n);
  g.width = width_of(n);
  g.filled = filled_of(n);
  if (kind == "line") {
    g.kind = FootprintGraphic::Kind::Line;
    g.points = {read_xy(n.child("start")), read_xy(n.child("end"))};
  } else if (kind == "rect") {
    g.kind = FootprintGraphic::Kind::Rect;
    g.points = {read_xy(n.child("start")), read_xy(n.child("end"))};
  } else if (kind == "circle") {
    g.kind = FootprintGraphic::Kind::Circle;
    Point c = read_xy(n.child("center"));
    g.points = {c};
    // The radius is the distance from the centre to the (end) point on the circle.
    g.radius = distance(c, read_xy(n.child("end")));
  } else if (kind == "arc") {
    g.kind = FootprintGraphic::Kind::Arc;
    if (n.child("mid")) {
      g.points = {read_xy(n.child("start")), read_xy(n.child("mid")), read_xy(n.child("end"))};
    } else {
      // The older form: (start <centre>) (end <arc start>) (angle <degrees>).
      Point c = read_xy(n.child("start")), s = read_xy(n.child("end"));
      // A missing angle gives a sweep of 0.
      double sweep = n.child("angle") ? n.child("angle")->number_or(1, 0) : 0;
      // Angles turn clockwise on screen in a y-down frame.
      Point e = c + rotated(s - c, sweep), m = c + rotated(s - c, sweep / 2);
      g.points = {s, m, e};
    }
  } else if (kind == "poly") {
    g.kind = FootprintGraphic::Kind::Poly;
    g.points = read_pts(n.child("pts"));
    // A polygon with no points is dropped rather than kept as an empty shape.
    if (g.points.empty()) return std::nullopt;
  } else if (kind == "text") {
    g.kind = FootprintGraphic::Kind::Text;
    if (head == "property") {
      std::string key = n.text_at(1).value_or("");
      // Only the Reference and Value properties become texts; any other property, such as a
      // datasheet field, is dropped.
      if (key != "Reference" && key != "Value") return std::nullopt;
      g.text_role = key == "Reference" ? "reference" : "value";
      g.text = n.text_at(2).value_or("");
    } else {
      // In (fp_text reference "R1" …) the role is "reference" and the text "R1".
      g.text_role = n.text_at(1).value_or("");
      g.text = n.text_at(2).value_or("");
    }
    const Node* at = n.child("at");
    g.points = {read_xy(at)};
    // The third number of (at x y angle) is the rotation; it is 0 when absent.
    g.angle = at ? at->number_or(3, 0) : 0;
    // Either a bare hide flag or one inside effects hides the text.
    g.hidden = n.has_flag("hide");
    if (const Node* effects = n.child("effects")) {
      if (effects->has_flag("hide")) g.hidden = true;
      if (const Node* font = effects->child("font"))
        if (const Node* size = font->child("size")) g.text_size = size->number_or(1, 1);
    }
  } else {
    return std::nullopt;
  }
  return g;
}

PadShape shape_named(std::string_view s) {
  // An unknown or empty shape name falls through to Rect.
  if (s == "roundrect") return PadShape::RoundRect;
  if (s == "circle") return PadShape::Circle;
  if (s == "oval") return PadShape::Oval;
  if (s == "trapezoid") return PadShape::Trapezoid;
  if (s == "custom") return PadShape::Custom;
  return PadShape::Rect;
}

Pad read_pad(const Node& n) {
  Pad p;
  p.number = n.text_at(1).value_or("");
  std::string type = n.text_at(2).value_or("");
  // Unknown or missing pad types become Smd.
  p.type = type == "thru_hole" ? PadType::ThroughHole
           : type == "np_thru_hole" ? PadType::NpThroughHole
           : type == "connect" ? PadType::Connect
                               : PadType::Smd;
  p.shape = shape_named(n.text_at(3).value_or(""));
  const Node* at = n.child("at");
  p.at = read_xy(at);
  p.angle = at ? at->number_or(3, 0) : 0;
  if (const Node* size = n.child("size")) {
    p.width = size->number_or(1, 0);
    // A size with one number gives a square pad, since the height defaults to the width.
    p.height = size->number_or(2, p.width);
  }
  if (const Node* r = n.child("roundrect_rratio")) p.roundrect_ratio = r->number_or(1, 0.25);
  if (const Node* d = n.child("rect_delta")) p.delta = read_xy(d);
  // (drill 0.8) gives 0.8 × 0.8 and (drill oval 0.6 1.2) gives 0.6 × 1.2. A drill with no number
  // leaves has_drill false.
  if (const Node* drill = n.child("drill")) {
    std::size_t i = 1;
    bool oval = drill->text_at(1) == std::optional<std::string>("oval");
    if (oval) ++i;
    if (auto w = drill->number_at(i)) {
      p.has_drill = true;
      p.drill_width = *w;
      p.drill_height = oval ? drill->number_or(i + 1, *w) : *w;
    }
    if (const Node* off = drill->child("offset")) p.drill_offset = read_xy(off);
  }
  // Layer names are kept as written, wildcards included; on_layer resolves them.
  if (const Node* layers = n.child("layers"))
    for (std::size_t i = 1; i < layers->items.size(); ++i)
      if (auto l = layers->text_at(i)) p.layers.push_back(*l);
  if (const Node* options = n.child("options"))
    if (const Node* anchor = options->child("anchor")) p.anchor = shape_named(anchor->text_at(1).value_or(""));
  // Custom-pad primitives use the gr_* forms that read_graphic accepts; non-list items and unknown
  // heads are skipped.
  if (const Node* prims = n.child("primitives"))
    for (const Node& item : prims->items)
      if (item.is_list)
        if (auto g = read_graphic(item)) p.primitives.push_back(std::move(*g));
  return p;
}

ModelRef read_model(const Node& n) {
  ModelRef m;
  m.path = n.text_at(1).value_or("");
  auto xyz = [](const Node* n, double out[3], double factor) {
    if (!n) return;
    const Node* v = n->child("xyz");
    if (!v) return;
    // A missing component keeps its default and is still multiplied by the factor.
    for (int i = 0; i < 3; ++i) out[i] = v->number_or(1 + i, out[i]) * factor;
  };
  xyz(n.child("offset"), m.offset, 1);
  // The older (at (xyz …)) is read only when no offset exists: x 0.1 inches becomes a 2.54 mm
  // offset.
  if (!n.child("offset")) xyz(n.child("at"), m.offset, 25.4);  // the older form is in inches
  xyz(n.child("scale"), m.scale, 1);
  xyz(n.child("rotate"), m.rotate, 1);
  return m;
}

void add_points(Box& box, const std::vector<Point>& pts, double pad = 0) {
  for (Point p : pts) box.add(p, pad);
}

}  // namespace

// Circles grow by radius plus half the stroke, arcs are sampled along their curve, and texts add
// nothing, leaving the box empty. Line, rect and poly points get a margin of half the stroke: a
// 0.2-wide line gets 0.1.
Box FootprintGraphic::bounds() const {
  Box b;
  switch (kind) {
    case Kind::Circle:
      if (!points.empty()) b.add(points[0], radius + width / 2);
      break;
    case Kind::Arc:
      if (points.size() == 3) add_points(b, arc_points(points[0], points[1], points[2]), width / 2);
      break;
    case Kind::Text:
      break;
    default:
      add_points(b, points, width / 2);
  }
  return b;
}

// Matches exactly, or by wildcard once the queried layer has a dot. For layers ["*.Cu"], querying
// "B.Cu" splits into "B" and ".Cu", and "*.Cu" matches; "F&B.Cu" matches only F.Cu or B.Cu. A
// query without a dot matches exactly only.
bool Pad::on_layer(std::string_view layer) const {
  for (const auto& l : layers) {
    if (l == layer) return true;
    auto dot = layer.find('.');
    if (dot == std::string_view::npos) continue;
    std::string_view side = layer.substr(0, dot), kind = layer.substr(dot);
    if (l.size() > 1 && l[0] == '*' && std::string_view(l).substr(1) == kind) return true;
    if (std::string_view(l) == std::string("F&B") + std::string(kind) && (side == "F" || side == "B")) return true;
  }
  return false;
}

bool Pad::front_copper() const { return on_layer("F.Cu"); }
bool Pad::back_copper() const { return on_layer("B.Cu"); }

std::vector<Point> Pad::outline() const {
  std::vector<Point> local;
  double hw = width / 2, hh = height / 2;
  // The radius is clamped to both half-sizes. Each corner gets 5 points at 22.5° steps from c ×
  // 90°, a quarter circle, 20 points in all.
  auto rounded_rect = [&](double r) {
    r = std::min({r, hw, hh});
    const Point corners[4] = {{hw - r, hh - r}, {-hw + r, hh - r}, {-hw + r, -hh + r}, {hw - r, -hh + r}};
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i <= 4; ++i) {
        double a = (c * 90 + i * 22.5) * M_PI / 180;
        local.push_back({corners[c].x + r * std::cos(a), corners[c].y + r * std::sin(a)});
      }
  };
  // A custom pad draws its anchor shape first, then adds its primitives.
  PadShape s = shape == PadShape::Custom ? anchor : shape;
  switch (s) {
    case PadShape::Circle:
      // A circle uses 24 points of radius half the width; the height is not used.
      for (int i = 0; i < 24; ++i) {
        double a = i * 2 * M_PI / 24;
        local.push_back({hw * std::cos(a), hw * std::sin(a)});
      }
      break;
    case PadShape::Oval:
      rounded_rect(std::min(hw, hh));
      break;
    case PadShape::RoundRect:
      // A 2 × 1 pad with ratio 0.25 gets a corner radius of 0.25.
      rounded_rect(roundrect_ratio * std::min(width, height));
      break;
    case PadShape::Trapezoid: {
      double dx = delta.x / 2, dy = delta.y / 2;
      // Each corner is shifted by half of rect_delta.
      local = {{-hw - dy, hh + dx}, {hw + dy, hh - dx}, {hw - dy, -hh + dx}, {-hw + dy, -hh - dx}};
      break;
    }
    default:
      local = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  }
  if (shape == PadShape::Custom)
    for (const auto& prim : primitives) {
      // A circle primitive becomes a 16-point ring grown by half its stroke; other primitives add
      // their stored points as they are.
      if (prim.kind == FootprintGraphic::Kind::Circle && !prim.points.empty()) {
        for (int i = 0; i < 16; ++i) {
          double a = i * 2 * M_PI / 16;
          double r = prim.radius + prim.width / 2;
          local.push_back({prim.points[0].x + r * std::cos(a), prim.points[0].y + r * std::sin(a)});
        }
      } else {
        for (Point q : prim.points) local.push_back(q);
      }
    }
  std::vector<Point> out;
  out.reserve(local.size());
  // On screen (y down) a positive angle turns counter-clockwise.
  for (Point q : local) {
    Point r = rotated({q.x, -q.y}, angle);
    // Rotation happens in the pad's own frame before moving by `at`, so the pad turns about its
    // centre.
    out.push_back({at.x + r.x, at.y - r.y});
  }
  return out;
}

Box Pad::bounds() const {
  Box b;
  for (Point p : outline()) b.add(p);
  // A drill adds a circle of radius half its larger dimension at the pad's position.
  if (has_drill) b.add(at, std::max(drill_width, drill_height) / 2);
  return b;
}

Box Footprint::pad_bounds() const {
  Box b;
  for (const auto& p : pads)
    if (p.copper()) b.add(p.bounds());
  return b;
}

Box Footprint::courtyard_bounds() const {
  Box front, back;
  for (const auto& g : graphics) {
    if (g.layer == "F.CrtYd") front.add(g.bounds());
    if (g.layer == "B.CrtYd") back.add(g.bounds());
  }
  // Uses the front courtyard when it has any graphics, else the back; the box is empty when
  // neither exists.
  return front.empty() ? back : front;
}

Result<Footprint> parse_footprint(std::string_view text) {
  auto root = parse_sexpr(text);
  if (!root) return root.error();
  if (root->head() != "footprint" && root->head() != "module")
    return Error(fmt::format("line {}: not a footprint (starts with '{}')", root->line, root->head()));
  Footprint fp;
  fp.name = root->text_at(1).value_or("");
  for (const Node& item : root->items) {
    // Non-list items such as the name string are skipped.
    if (!item.is_list) continue;
    std::string_view head = item.head();
    if (head == "pad") {
      fp.pads.push_back(read_pad(item));
    } else if (head == "model") {
      fp.models.push_back(read_model(item));
    } else if (auto g = read_graphic(item)) {
      if (g->kind == FootprintGraphic::Kind::Text) {
        if (g->text_role == "reference") fp.reference = g->text;
        if (g->text_role == "value") fp.value = g->text;
      }
      fp.graphics.push_back(std::move(*g));
    }
  }
  return fp;
}

Result<Footprint> read_footprint(const std::filesystem::path& file) {
  auto text = read_kicad_file(file);
  // Both failure paths add the file path as context, telling a read failure apart from a parse
  // failure.
  if (!text) return text.error().context(fmt::format("reading {}", file.string()));
  auto fp = parse_footprint(*text);
  if (!fp) return fp.error().context(fmt::format("parsing {}", file.string()));
  return fp;
}

}  // namespace pw::kicad
