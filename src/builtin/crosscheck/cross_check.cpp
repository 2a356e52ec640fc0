/*
 * Cross-checks one chip folder's KiCad symbol, footprint, STEP model, extracted datasheet pins and
 * per-origin variant copies against each other, and turns the outcome into a result record and a
 * one-line verdict. cross_check_chip reads the files, then runs one check per axis; each check
 * returns an Axis with a state, a short verdict, a detail sentence and facts. Checks append
 * re-fetch or human-review hints to the shared hints array as they find faults. cross_check_chip
 * then folds the axes, parse errors and missing files into a status and exit code.
 * tally_result_json and check_verdict_line only format a finished CrossCheck.
 */
#include "builtin/crosscheck/cross_check.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/directory_listing.h"
#include "core/file_io.h"
#include "library/chip_layout.h"
#include "builtin/crosscheck/pin_one_marker.h"
#include "builtin/datasheet/pin_extraction.h"
#include "import/provenance.h"
#include "kicad/footprint.h"
#include "kicad/symbol_library.h"
#include "builtin/render/step_mesh.h"
#include "sourcing/source.h"

namespace pw::crosscheck {

namespace {

using kicad::Box;
using kicad::Footprint;
using kicad::Point;
using kicad::Symbol;
using kicad::SymbolLibrary;

// State is left as the Axis default, so an axis returned straight from here reads as "unchecked"
// in tally_result_json and "–" in check_verdict_line.
Axis make_axis(std::string name, std::string verdict) {
  Axis a;
  a.name = std::move(name);
  a.verdict = std::move(verdict);
  return a;
}

// Formats millimetres to two decimals, then drops trailing zeros and a bare point: 1.50 gives
// "1.5", 10.00 gives "10", 0.25 stays "0.25".
std::string mm(double v) {
  std::string s = fmt::format("{:.2f}", v);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// Joins at most `limit` items in set order, then notes the rest: ten items with the default limit
// of 8 give the first eight and ", … (2 more)".
std::string joined(const std::set<std::string>& items, std::size_t limit = 8) {
  std::string out;
  std::size_t n = 0;
  for (const auto& i : items) {
    if (n == limit) {
      out += fmt::format(", … ({} more)", items.size() - limit);
      break;
    }
    out += (n++ ? ", " : "") + i;
  }
  return out;
}

// Pad numbers compare as text, but in the order a reader expects (2 before 10).
struct NaturalLess {
  // A string counts as a number only when strtol consumes all of it; numbers sort before other
  // strings and by value among themselves, so "2" < "10" < "A1". Two numeric strings with the same
  // value, such as "2" and "02", are equivalent here, so a NumberSet keeps one of them.
  bool operator()(const std::string& a, const std::string& b) const {
    char* ea = nullptr;
    char* eb = nullptr;
    long na = std::strtol(a.c_str(), &ea, 10), nb = std::strtol(b.c_str(), &eb, 10);
    bool da = !a.empty() && *ea == '\0', db = !b.empty() && *eb == '\0';
    if (da && db) return na < nb;
    if (da != db) return da;
    return a < b;
  }
};
using NumberSet = std::set<std::string, NaturalLess>;

// Converts to an ordinary set, which joined takes; this reorders numbers as plain text, so "10"
// comes before "2" in the joined message.
std::set<std::string> plain(const NumberSet& s) { return {s.begin(), s.end()}; }

// Collects the symbol's numbered pins; unnumbered pins are ignored by the pin comparison.
NumberSet pin_numbers(const Symbol& s) {
  NumberSet out;
  for (const auto* p : s.pins())
    if (!p->number.empty()) out.insert(p->number);
  return out;
}

// Only copper pads with a number count; mechanical or unnumbered pads never make a pin look
// missing.
NumberSet pad_numbers(const Footprint& fp) {
  NumberSet out;
  for (const auto& p : fp.pads)
    if (p.copper() && !p.number.empty()) out.insert(p.number);
  return out;
}

double pad_area(const kicad::Pad& p) { return p.width * p.height; }

// The numbers carried only by exposed (thermal) pads: large pads that cover
// the middle of the pad field.
std::set<std::string> exposed_pad_numbers(const Footprint& fp) {
  // Fewer than three numbered copper pads give too little to judge a typical pad size, so nothing
  // is called exposed.
  std::vector<double> areas;
  for (const auto& p : fp.pads)
    if (p.copper() && !p.number.empty()) areas.push_back(pad_area(p));
  if (areas.size() < 3) return {};
  std::sort(areas.begin(), areas.end());
  // The upper median of the areas. Example: an SOIC-8 with eight 0.6×1.5 pads (0.9) and one
  // 2.4×3.1 pad (7.44) has median 0.9, so the big pad passes the 3× test (7.44 > 2.7).
  double median = areas[areas.size() / 2];
  Point centre = fp.pad_bounds().centre();
  std::set<std::string> exposed, ordinary;
  for (const auto& p : fp.pads) {
    if (!p.copper() || p.number.empty()) continue;
    Box b = p.bounds();
    // The pad must cover the centre of all pads' bounding box, with 0.05 mm of slack, so a large
    // pad off to one side is not treated as exposed.
    bool covers_middle = b.grown(0.05).contains(Box{centre.x, centre.y, centre.x, centre.y});
    if (pad_area(p) > 3 * median && covers_middle) exposed.insert(p.number);
    else ordinary.insert(p.number);
  }
  // A number also carried by an ordinary pad is not exposed-only, so it stays in the normal pin ↔
  // pad comparison.
  std::set<std::string> only;
  for (const auto& n : exposed)
    if (!ordinary.count(n)) only.insert(n);
  return only;
}

// Proposes every source of kLadder in ladder order except RuvoWiki and the one the provenance map
// records as this file's current content origin; with no provenance entry, every other source is
// proposed.
std::vector<std::string> suggested_sources(const fs::path& chip_dir, const std::string& mpn, const std::string& file) {
  std::string current;
  Json map = read_provenance_map(chip_dir, mpn);
  if (const Json* entry = json_member(map, file)) {
    if (const std::string* origin = json_string(*entry, "content_origin")) current = normalize_source(*origin);
  }
  std::vector<std::string> out;
  for (Source s : kLadder) {
    std::string slug(source_slug(s));
    if (s == Source::RuvoWiki || slug == current) continue;
    out.push_back(slug);
  }
  return out;
}

// Builds one "refetch_library_source" hint for the chip file of the given format, carrying the
// suspect fault, the axis detail and the result a re-fetch should bring.
Json refetch_hint(const fs::path& chip_dir, const std::string& mpn, const std::string& format,
                  const std::string& suspect, const std::string& notes, const std::string& resolution) {
  std::string file = chip_file::with_extension(mpn, format);
  return Json{{"action", "refetch_library_source"},
              {"format", format},
              {"suspect", suspect},
              {"notes", notes},
              {"suggested_sources", suggested_sources(chip_dir, mpn, file)},
              {"expected_resolution", resolution}};
}

// --- pins ↔ pads ---------------------------------------------------------

Axis check_pins_pads(const Symbol& symbol, const Footprint& fp, Json& hints, const fs::path& dir,
                     const std::string& mpn) {
  // Pins missing a pad and pads missing a pin both make the axis diverge, except pads that are
  // exposed-only, which are reported but tolerated.
  Axis axis = make_axis("pins_pads", "pins ↔ pads");
  NumberSet pins = pin_numbers(symbol), pads = pad_numbers(fp);
  std::set<std::string> exposed = exposed_pad_numbers(fp);
  NumberSet missing, extra, extra_exposed;
  for (const auto& n : pins)
    if (!pads.count(n)) missing.insert(n);
  for (const auto& n : pads)
    if (!pins.count(n)) (exposed.count(n) ? extra_exposed : extra).insert(n);
  // Counts pads beyond the first for each number: four copper pads numbered "9" add 3.
  std::size_t shared = 0;
  std::map<std::string, int> per_number;
  for (const auto& p : fp.pads)
    if (p.copper() && !p.number.empty()) ++per_number[p.number];
  for (const auto& [n, count] : per_number)
    if (count > 1) shared += count - 1;
  // Unlike the sets above, this counts every pad without a number, copper or not.
  std::size_t unnumbered = std::count_if(fp.pads.begin(), fp.pads.end(), [](const auto& p) { return p.number.empty(); });

  // "pads 8+EP": the exposed pad counted apart when it carries a number of its own.
  std::size_t ep_count = 0;
  for (const auto& n : exposed)
    if (pads.count(n)) ++ep_count;
  // An exposed pad with its own number is shown apart: nine pad numbers of which "9" is exposed
  // give "8+EP".
  std::string pad_text = ep_count ? fmt::format("{}+EP", pads.size() - ep_count) : fmt::format("{}", pads.size());
  axis.verdict = fmt::format("pins {} ↔ pads {}", pins.size(), pad_text);
  axis.facts = Json{{"pin_numbers", pins.size()},
                    {"pad_numbers", pads.size()},
                    {"missing_pads", plain(missing)},
                    {"extra_pads", plain(extra)},
                    {"exposed_pads", std::vector<std::string>(exposed.begin(), exposed.end())},
                    {"pads_sharing_a_number", shared},
                    {"unnumbered_pads", unnumbered}};
  // Agree needs neither missing nor extra numbers; an unpinned exposed pad only adds a note to the
  // detail.
  if (missing.empty() && extra.empty()) {
    axis.state = AxisState::Agree;
    axis.detail = "every symbol pin has a pad and every numbered pad a pin";
    if (!extra_exposed.empty())
      axis.detail += fmt::format(" (exposed pad {} has no symbol pin)", joined(plain(extra_exposed)));
    return axis;
  }
  axis.state = AxisState::Diverge;
  std::vector<std::string> parts;
  if (!missing.empty()) parts.push_back(fmt::format("no pad for pin {}", joined(plain(missing))));
  if (!extra.empty()) parts.push_back(fmt::format("no pin for pad {}", joined(plain(extra))));
  axis.detail = fmt::format("{}", fmt::join(parts, "; "));
  // A pin without a pad blames the footprint and a pad without a pin blames the symbol, so both
  // files can be hinted at once.
  if (!missing.empty())
    hints.push_back(refetch_hint(dir, mpn, "kicad_mod", fmt::format("footprint lacks pads {}", joined(plain(missing))),
                                 axis.detail, "a footprint with a pad for every symbol pin"));
  if (!extra.empty())
    hints.push_back(refetch_hint(dir, mpn, "kicad_sym", fmt::format("symbol lacks pins {}", joined(plain(extra))),
                                 axis.detail, "a symbol with a pin for every footprint pad"));
  return axis;
}

// --- pin 1 -----------------------------------------------------------------

Axis check_pin_one(const Footprint& fp, Json& hints, const fs::path& dir, const std::string& mpn) {
  // Looks for pad "1" first and "A1" (grid-array naming) only when no pad "1" exists; non-copper
  // pads are skipped.
  Axis axis = make_axis("pin1", "pin-1");
  const kicad::Pad* first = nullptr;
  for (const char* name : {"1", "A1"}) {
    for (const auto& p : fp.pads)
      if (p.copper() && p.number == name) {
        first = &p;
        break;
      }
    if (first) break;
  }
  if (!first) {
    axis.state = AxisState::Diverge;
    axis.detail = "the footprint has no pad 1";
    hints.push_back(refetch_hint(dir, mpn, "kicad_mod", "no pad 1", axis.detail, "a footprint with a pad 1"));
    return axis;
  }
  auto marker = find_pin_one_marker(fp);
  // Without a marker the axis keeps its default state, so it counts neither for nor against the
  // chip.
  if (!marker) {
    axis.detail = "the footprint has no pin-1 marker to compare with";
    return axis;
  }
  const kicad::Pad* nearest = nullptr;
  double best = 1e300;
  for (const auto& p : fp.pads) {
    if (!p.copper() || p.number.empty()) continue;
    double d = kicad::distance(p.at, marker->at);
    if (d < best) best = d, nearest = &p;
  }
  double to_first = kicad::distance(first->at, marker->at);
  axis.facts = Json{{"marker", marker->kind},
                    {"marker_at", {marker->at.x, marker->at.y}},
                    {"pad1_at", {first->at.x, first->at.y}},
                    {"nearest_pad", nearest ? nearest->number : ""}};
  // Pad 1 agrees when it is at most 0.05 mm farther from the marker than the nearest numbered pad:
  // nearest 0.80 mm and pad 1 at 0.83 mm still agree, so pads at equal distance do not cause a
  // false divergence.
  if (to_first <= best + 0.05) {
    axis.state = AxisState::Agree;
    axis.detail = fmt::format("pad {} sits next to the {}", first->number, marker->kind);
    return axis;
  }
  axis.state = AxisState::Diverge;
  axis.detail = fmt::format("the {} is next to pad {}, but pad {} is {} mm away", marker->kind,
                            nearest ? nearest->number : "?", first->number, mm(to_first));
  hints.push_back(refetch_hint(dir, mpn, "kicad_mod", "pin 1 not at its marker", axis.detail,
                               "a footprint whose pad 1 sits at its pin-1 marker"));
  return axis;
}

// --- STEP body ↔ footprint ------------------------------------------------------

struct Placed {
  // The model's top view with y negated, so it can be compared with pad and courtyard boxes
  // directly.
  Box outline;  // footprint coordinates (y down)
  render::Box3 bounds;
};

// The model as the footprint places it: scaled, turned and shifted as its
// (model …) entry says, seen from above in the footprint's frame.
Placed place_model(const render::Mesh& mesh, const kicad::ModelRef* ref) {
  // Without a (model …) entry the mesh is taken as is: unit scale, no rotation, no offset.
  double sx = 1, sy = 1, sz = 1, rx = 0, ry = 0, rz = 0, ox = 0, oy = 0, oz = 0;
  if (ref) {
    sx = ref->scale[0], sy = ref->scale[1], sz = ref->scale[2];
    // Angles are in degrees and applied negated, rotating about x, then y, then z, after scaling
    // and before the offset; changing this order changes the placed outline.
    rx = -ref->rotate[0] * M_PI / 180, ry = -ref->rotate[1] * M_PI / 180, rz = -ref->rotate[2] * M_PI / 180;
    ox = ref->offset[0], oy = ref->offset[1], oz = ref->offset[2];
  }
  Placed placed;
  for (const auto& t : mesh.triangles)
    for (const auto& v0 : t.v) {
      double x = v0.x * sx, y = v0.y * sy, z = v0.z * sz;
      double y1 = y * std::cos(rx) - z * std::sin(rx), z1 = y * std::sin(rx) + z * std::cos(rx);
      double x2 = x * std::cos(ry) + z1 * std::sin(ry), z2 = -x * std::sin(ry) + z1 * std::cos(ry);
      double x3 = x2 * std::cos(rz) - y1 * std::sin(rz), y3 = x2 * std::sin(rz) + y1 * std::cos(rz);
      render::Vec3 p{x3 + ox, y3 + oy, z2 + oz};
      placed.bounds.add(p);
      // Every triangle vertex is added, so the outline is the box around the whole model, not its
      // footprint-level silhouette.
      placed.outline.add(Point{p.x, -p.y});
    }
  return placed;
}

Axis check_body(const fs::path& step, const Footprint& fp, Json& hints, const fs::path& dir, const std::string& mpn,
                std::vector<std::string>& parse_errors) {
  Axis axis = make_axis("body", "body");
  // An unreadable STEP adds "step" to the caller's parse_errors, which alone makes the chip
  // divergent, and emits its own parse and re-fetch hints because cross_check_chip has already
  // issued hints for earlier parse errors.
  auto mesh = render::read_step_mesh(step);
  if (!mesh) {
    axis.state = AxisState::Diverge;
    axis.detail = mesh.error().message();
    parse_errors.push_back("step");
    hints.push_back(Json{{"action", "source_parse_failed"},
                         {"format", "step"},
                         {"error", mesh.error().message()},
                         {"path", step.string()}});
    hints.push_back(refetch_hint(dir, mpn, "step", "unreadable STEP", axis.detail, "a STEP model that reads"));
    return axis;
  }
  Placed placed = place_model(*mesh, fp.models.empty() ? nullptr : &fp.models.front());
  const Box& body = placed.outline;
  Box pads = fp.pad_bounds(), courtyard = fp.courtyard_bounds();
  std::string up = render::inferred_up_axis(placed.bounds);
  axis.verdict = fmt::format("body {}×{} mm", mm(body.width()), mm(body.height()));
  axis.facts = Json{{"body_mm", {body.min_x, body.min_y, body.max_x, body.max_y}},
                    {"height_mm", placed.bounds.size().z},
                    {"up_axis", up},
                    {"pads_mm", {pads.min_x, pads.min_y, pads.max_x, pads.max_y}}};
  // The courtyard box is reported only when the footprint has one; an empty box has no meaningful
  // corners.
  if (!courtyard.empty()) axis.facts["courtyard_mm"] = {courtyard.min_x, courtyard.min_y, courtyard.max_x, courtyard.max_y};
  // With no copper pads nothing can be judged, so the axis keeps its default state after recording
  // its facts.
  if (pads.empty()) {
    axis.detail = "the footprint has no copper pads to place the body over";
    return axis;
  }
  std::vector<std::string> faults;
  // A model whose vertical extent is not along z would lie on its side on the board.
  if (up != "z") faults.push_back(fmt::format("the model stands on its {} axis, not z", up));
  // The body box must at least touch the pad box, with 0.05 mm of slack.
  if (!body.grown(0.05).overlaps(pads)) {
    Point d = body.centre() - pads.centre();
    faults.push_back(fmt::format("the body is off the pads (its centre {} mm, {} mm from theirs)", mm(d.x), mm(d.y)));
  }
  // A body turned a quarter against the fabrication outline fits a square
  // courtyard but not the package drawn there.
  Box fab;
  for (const auto& g : fp.graphics)
    if (g.layer == "F.Fab" && g.kind != kicad::FootprintGraphic::Kind::Text) fab.add(g.bounds());
  // The quarter-turn test only runs when the fab outline is clearly oblong (long side over 1.15×
  // the short one); a square outline cannot show a turn.
  if (!fab.empty() && fab.width() > 0.1 && fab.height() > 0.1 &&
      std::max(fab.width(), fab.height()) > 1.15 * std::min(fab.width(), fab.height())) {
    auto rel = [](double a, double b) { return std::fabs(a - b) / b; };
    double straight = std::max(rel(body.width(), fab.width()), rel(body.height(), fab.height()));
    double turned = std::max(rel(body.width(), fab.height()), rel(body.height(), fab.width()));
    // Example: fab 3.9×4.9 and body 4.9×3.9 give straight = max(1.0/3.9, 1.0/4.9) ≈ 0.26 and
    // turned = 0, so the body is reported turned 90°.
    if (turned < 0.15 && straight > 0.15)
      faults.push_back(fmt::format("the body ({}×{} mm) is turned 90° against the package outline ({}×{} mm)",
                                   mm(body.width()), mm(body.height()), mm(fab.width()), mm(fab.height())));
  }
  if (!courtyard.empty()) {
    // Tolerance is the larger of 0.25 mm and 5 % of the courtyard's longer side: a 7.4 mm
    // courtyard allows 0.37 mm.
    double tol = std::max(0.25, 0.05 * std::max(courtyard.width(), courtyard.height()));
    if (!courtyard.grown(tol).contains(body))
      faults.push_back(fmt::format("the body ({}×{} mm) sticks out of the courtyard ({}×{} mm)", mm(body.width()),
                                   mm(body.height()), mm(courtyard.width()), mm(courtyard.height())));
  } else {
    // No courtyard: the body's middle must be over the pad field's and its
    // size near it.
    Point d = body.centre() - pads.centre();
    // Centre tolerance is the larger of 0.5 mm and a quarter of the pad field's shorter side; the
    // size test allows twice the pad field plus 1 mm on each side.
    double tol = std::max(0.5, 0.25 * std::min(pads.width(), pads.height()));
    if (std::hypot(d.x, d.y) > tol) faults.push_back(fmt::format("the body is {} mm off the pads' centre", mm(std::hypot(d.x, d.y))));
    if (body.width() > 2 * pads.width() + 1 || body.height() > 2 * pads.height() + 1)
      faults.push_back("the body is more than twice the pad field's size");
  }
  // Every fault found is listed together in the detail, and one re-fetch hint for the STEP file
  // covers them all.
  if (faults.empty()) {
    axis.state = AxisState::Agree;
    axis.verdict += " over pads";
    axis.detail = courtyard.empty() ? "the body lies over the pads" : "the body lies over the pads inside the courtyard";
    return axis;
  }
  axis.state = AxisState::Diverge;
  axis.detail = fmt::format("{}", fmt::join(faults, "; "));
  hints.push_back(refetch_hint(dir, mpn, "step", "body misplaced against the footprint", axis.detail,
                               "a STEP model whose body lies over the footprint's pads inside its courtyard"));
  return axis;
}

// --- symbol ↔ datasheet ------------------------------------------------------

// The pins the datasheet extraction found, when they are newer than the
// datasheet they came from (a datasheet imported since has not been read).
std::optional<std::vector<datasheet::TablePin>> fresh_extracted_pins(const fs::path& dir, const std::string& mpn) {
  // Without an extracted-pins file there is no datasheet axis at all.
  fs::path file = dir / chip_file::symbol_extracted(mpn);
  if (!is_plain_file(file)) return std::nullopt;
  fs::path pdf = dir / chip_file::pdf(mpn);
  // A record naming an existing datasheet file overrides the default chip PDF for the age
  // comparison.
  if (auto record = read_json_value(file); record && record->is_object())
    if (const std::string* used = json_string(*record, "datasheet"); used && is_plain_file(*used)) pdf = *used;
  std::error_code ec, ec2;
  auto pins_time = fs::last_write_time(file, ec);
  auto pdf_time = fs::last_write_time(pdf, ec2);
  // Pins whose own time cannot be read are refused; a datasheet whose time cannot be read does not
  // block them, but one modified after the pins does.
  if (ec || (!ec2 && pdf_time > pins_time)) return std::nullopt;
  return datasheet::read_extracted_pins(file);
}

Axis check_datasheet(const Symbol& symbol, const std::vector<datasheet::TablePin>& table, Json& hints) {
  Axis axis = make_axis("datasheet", "datasheet");
  // Pins keyed by number; with duplicate numbers the first pin's name is kept.
  std::map<std::string, std::string> pins;
  for (const auto* p : symbol.pins())
    if (!p->number.empty()) pins.emplace(p->number, p->name);
  datasheet::PinComparison c = datasheet::compare_pins(pins, table);
  // The verdict shows how many of the symbol's distinct numbered pins the comparison could match,
  // such as "datasheet 7/8 pins".
  axis.verdict = fmt::format("datasheet {}/{} pins", c.compared, pins.size());
  Json swapped = Json::array(), renamed = Json::array();
  for (const auto& s : c.swapped) swapped.push_back({s.a.number, s.b.number});
  for (const auto& r : c.renamed) renamed.push_back(r.number);
  axis.facts = Json{{"pins_compared", c.compared}, {"missing_in_datasheet", c.missing}, {"swapped", swapped},
                    {"renamed", renamed}};
  if (c.agrees()) {
    axis.state = AxisState::Agree;
    axis.detail = "every symbol pin has the datasheet's name for its number";
    return axis;
  }
  axis.state = AxisState::Diverge;
  std::vector<std::string> parts;
  for (const auto& s : c.swapped) parts.push_back(datasheet::describe_swap(s));
  for (const auto& r : c.renamed) parts.push_back(datasheet::describe_rename(r));
  if (!c.missing.empty())
    parts.push_back(fmt::format("the datasheet's pin table has no pin {}", fmt::join(c.missing, ", ")));
  axis.detail = fmt::format("{}", fmt::join(parts, "; "));
  // Which of the two is wrong is for a person to say: no automatic re-fetch.
  hints.push_back(Json{{"action", "human_review"},
                       {"reason", "symbol disagrees with the datasheet: " + axis.detail},
                       {"notes", "compare the symbol's pins with the datasheet's pin table before using the part"}});
  return axis;
}

// --- variants --------------------------------------------------------------------

struct Variant {
  std::string name;
  std::vector<std::string> formats;
  std::vector<std::string> disagreements;
};

// A text fingerprint of units, styles, graphic kinds, points and pin positions to three decimals,
// so two symbols compare equal only when their drawings match at that resolution.
std::string symbol_geometry(const Symbol& s) {
  std::string out;
  for (const auto& u : s.units) {
    out += fmt::format("u{}s{}:", u.unit, u.style);
    for (const auto& g : u.graphics) {
      out += fmt::format("g{}", static_cast<int>(g.kind));
      for (auto p : g.points) out += fmt::format("({:.3f},{:.3f})", p.x, p.y);
    }
    for (const auto& p : u.pins) out += fmt::format("p{}@{:.3f},{:.3f}", p.number, p.at.x, p.at.y);
  }
  return out;
}

// Footprint fingerprint: graphics by layer, kind and points, then every pad's number and size; pad
// positions are compared separately by pad_places.
std::string footprint_geometry(const Footprint& fp) {
  std::string out;
  for (const auto& g : fp.graphics) {
    out += fmt::format("{}{}", g.layer, static_cast<int>(g.kind));
    for (auto p : g.points) out += fmt::format("({:.3f},{:.3f})", p.x, p.y);
  }
  for (const auto& p : fp.pads) out += fmt::format("p{}{}x{}", p.number, p.width, p.height);
  return out;
}

// Pads compared by number and place: two copies are the same part when the
// same numbers sit at the same spots.
std::multiset<std::string> pad_places(const Footprint& fp) {
  // A multiset so that several pads with the same number and spot still count; positions rounded
  // to 0.01 mm, so smaller shifts do not matter.
  std::multiset<std::string> out;
  for (const auto& p : fp.pads)
    if (p.copper()) out.insert(fmt::format("{}@{:.2f},{:.2f}", p.number, p.at.x, p.at.y));
  return out;
}

}  // namespace

fs::path tally_result_path(const fs::path& chip_dir, const std::string& mpn) {
  return chip_dir / chip_file::tally_result(mpn);
}

// Runs all checks for one chip folder and fills a CrossCheck; the exit code stays at its default
// unless the chip is unrecoverable (2) or divergent (1).
CrossCheck cross_check_chip(const fs::path& chip_dir) {
  CrossCheck check;
  fs::path dir = chip_dir;
  // A path ending in a separator, such as "lib/LM358DR/", has an empty filename, so its parent is
  // used and the MPN still comes from the folder name.
  if (!dir.has_filename()) dir = dir.parent_path();
  check.mpn = dir.filename().string();
  const std::string& mpn = check.mpn;
  fs::path sym_file = dir / chip_file::kicad_sym(mpn), mod_file = dir / chip_file::kicad_mod(mpn),
           step_file = dir / chip_file::step(mpn);
  std::vector<std::string> parse_errors;

  std::optional<SymbolLibrary> library;
  const Symbol* symbol = nullptr;
  std::optional<Footprint> footprint;
  auto note_source = [&](bool present, const char* name) {
    (present ? check.sources_compared : check.sources_missing).push_back(name);
  };
  // Each main file goes to exactly one of sources_compared or sources_missing, in the order
  // symbol, footprint, STEP.
  note_source(is_plain_file(sym_file), "kicad_sym");
  note_source(is_plain_file(mod_file), "kicad_mod");
  note_source(is_plain_file(step_file), "step");

  if (is_plain_file(sym_file)) {
    auto lib = kicad::read_symbol_library(sym_file);
    if (lib) {
      library = std::move(*lib);
      // A library that parses but holds no usable main symbol still counts as a parse error,
      // though without a source_parse_failed hint.
      symbol = kicad::main_symbol(*library, mpn);
      if (!symbol) parse_errors.push_back("kicad_sym");
    } else {
      parse_errors.push_back("kicad_sym");
      check.hints.push_back(Json{{"action", "source_parse_failed"},
                                 {"format", "kicad_sym"},
                                 {"error", lib.error().causes().empty() ? lib.error().message() : lib.error().causes().back()},
                                 {"path", sym_file.string()}});
    }
  }
  if (is_plain_file(mod_file)) {
    auto fp = kicad::read_footprint(mod_file);
    if (fp) footprint = std::move(*fp);
    else {
      parse_errors.push_back("kicad_mod");
      check.hints.push_back(Json{{"action", "source_parse_failed"},
                                 {"format", "kicad_mod"},
                                 {"error", fp.error().causes().empty() ? fp.error().message() : fp.error().causes().back()},
                                 {"path", mod_file.string()}});
    }
  }
  // At this point parse_errors holds only the KiCad files; a STEP failure is added later by
  // check_body with its own hints.
  for (const auto& format : parse_errors)
    check.hints.push_back(refetch_hint(dir, mpn, format, "unreadable file", "the file does not parse",
                                       "a file that parses"));

  // Without either KiCad file nothing can be compared, so the chip is unrecoverable with exit code
  // 2 and no axes.
  if (!is_plain_file(sym_file) && !is_plain_file(mod_file)) {
    check.status = "unrecoverable";
    check.exit_code = 2;
    check.summary = "nothing to cross-check: the chip has neither a .kicad_sym nor a .kicad_mod";
    return check;
  }

  // The pins, pin-1 and body axes are always present, left unchecked with a reason when their
  // inputs are missing, so every result lists them in the same order.
  Axis pins = make_axis("pins_pads", "pins ↔ pads");
  if (symbol && footprint) pins = check_pins_pads(*symbol, *footprint, check.hints, dir, mpn);
  else pins.detail = "needs both the symbol and the footprint";
  check.axes.push_back(pins);

  Axis pin1 = make_axis("pin1", "pin-1");
  if (footprint) pin1 = check_pin_one(*footprint, check.hints, dir, mpn);
  else pin1.detail = "needs the footprint";
  check.axes.push_back(pin1);

  Axis body = make_axis("body", "body");
  if (footprint && is_plain_file(step_file)) body = check_body(step_file, *footprint, check.hints, dir, mpn, parse_errors);
  else body.detail = footprint ? "no STEP model" : "needs the footprint";
  check.axes.push_back(body);

  // The datasheet axis appears only when a symbol exists and extracted pins are fresh; "datasheet"
  // is then listed as a compared source.
  if (auto extracted = symbol ? fresh_extracted_pins(dir, mpn) : std::nullopt) {
    check.sources_compared.push_back("datasheet");
    check.axes.push_back(check_datasheet(*symbol, *extracted, check.hints));
  }

  // Per-origin copies, <MPN>.<variant>.kicad_sym / .kicad_mod.
  std::map<std::string, Variant> variants;
  auto listing = list_directory(dir);
  std::vector<std::string> names;
  // A folder that cannot be listed simply yields no variants.
  if (listing)
    for (const auto& entry : *listing) names.push_back(entry.name);
  for (const auto& name : names) {
    for (const char* ext : {"kicad_sym", "kicad_mod"}) {
      auto found = chip_file::variant_of(name, mpn, ext);
      if (!found) continue;
      const std::string& v = *found;
      // One entry per variant name, shared by its .kicad_sym and .kicad_mod copies.
      Variant& var = variants[v];
      var.name = v;
      fs::path file = dir / name;
      if (std::string(ext) == "kicad_sym") {
        auto lib = kicad::read_symbol_library(file);
        const Symbol* vs = lib ? kicad::main_symbol(*lib, mpn) : nullptr;
        if (!vs) {
          var.disagreements.push_back(fmt::format("{} does not parse", name));
        } else if (symbol) {
          NumberSet a = pin_numbers(*symbol), b = pin_numbers(*vs);
          // Different pin numbers are a disagreement; same numbers with a different drawing make
          // it a graphic variant for this format.
          if (a != b) var.disagreements.push_back(fmt::format("{} has pins {} where the main symbol has {}", name,
                                                              joined(plain(b)), joined(plain(a))));
          else if (symbol_geometry(*symbol) != symbol_geometry(*vs)) var.formats.push_back(ext);
        }
      } else {
        auto fp = kicad::read_footprint(file);
        if (!fp) {
          var.disagreements.push_back(fmt::format("{} does not parse", name));
        } else if (footprint) {
          // Pads at other numbers or spots are a disagreement; matching pads with other graphics
          // or pad sizes make it a graphic variant.
          if (pad_places(*footprint) != pad_places(*fp))
            var.disagreements.push_back(fmt::format("{} places its pads differently from the main footprint", name));
          else if (footprint_geometry(*footprint) != footprint_geometry(*fp)) var.formats.push_back(ext);
        }
      }
    }
  }
  Axis var_axis = make_axis("variants", "variants");
  std::size_t graphic_only = 0;
  std::vector<std::string> var_faults;
  for (const auto& [name, v] : variants) {
    if (!v.disagreements.empty()) {
      for (const auto& d : v.disagreements) var_faults.push_back(d);
      check.hints.push_back(Json{{"action", "human_review"},
                                 {"reason", fmt::format("variant {} disagrees with the main files", name)},
                                 {"notes", fmt::format("{}", fmt::join(v.disagreements, "; "))}});
      continue;
    }
    // A copy identical to the main file is counted in the axis verdict but is not listed among
    // check.variants.
    if (v.formats.empty()) continue;  // an identical copy
    ++graphic_only;
    check.variants.push_back(Json{{"kind", name}, {"formats", v.formats}, {"differs_in", "graphics"}});
  }
  // The variants axis appears only when at least one variant file exists; it diverges only on
  // disagreements, never on graphic differences.
  if (!variants.empty()) {
    var_axis.state = var_faults.empty() ? AxisState::Agree : AxisState::Diverge;
    var_axis.verdict = fmt::format("variants {}", variants.size());
    var_axis.detail = var_faults.empty()
                          ? fmt::format("{} variant(s) differ from the main files in graphics only", graphic_only)
                          : fmt::format("{}", fmt::join(var_faults, "; "));
    check.axes.push_back(var_axis);
  }

  // Missing main files: the chip cannot be golden without both.
  for (const char* format : {"kicad_sym", "kicad_mod"})
    if (std::find(check.sources_missing.begin(), check.sources_missing.end(), format) != check.sources_missing.end())
      check.hints.push_back(refetch_hint(dir, mpn, format, "missing", fmt::format("the chip has no .{}", format),
                                         fmt::format("a .{} for the chip", format)));

  // A chip without its STEP model can still be golden; without a symbol or a
  // footprint it cannot.
  bool diverges = !parse_errors.empty() ||
                  std::any_of(check.sources_missing.begin(), check.sources_missing.end(),
                              [](const std::string& m) { return m != "step"; });
  std::vector<std::string> failed;
  for (const auto& a : check.axes)
    if (a.state == AxisState::Diverge) {
      diverges = true;
      failed.push_back(a.name);
    }
  // The summary lists diverging axes, then parse errors, then missing KiCad files, joined by "; ".
  if (diverges) {
    check.status = "divergent";
    check.exit_code = 1;
    std::vector<std::string> why;
    for (const auto& a : check.axes)
      if (a.state == AxisState::Diverge) why.push_back(a.name + ": " + a.detail);
    for (const auto& f : parse_errors) why.push_back(f + " does not parse");
    for (const auto& m : check.sources_missing)
      if (m != "step") why.push_back("no " + m);
    check.summary = fmt::format("{}", fmt::join(why, "; "));
  } else {
    // Graphic-only variants keep the chip golden but change its status; the summary counts
    // agreeing axes out of all present ones, unchecked ones included in the total.
    check.status = check.variants.empty() ? "golden" : "golden_with_variants";
    std::size_t agreed = std::count_if(check.axes.begin(), check.axes.end(),
                                       [](const Axis& a) { return a.state == AxisState::Agree; });
    check.summary = fmt::format("{} of {} checks agree{}", agreed, check.axes.size(),
                                check.variants.empty() ? "" : fmt::format("; {} graphic variant(s)", check.variants.size()));
  }
  return check;
}

// Runs only the pins ↔ pads comparison; any hints it produces are discarded.
Axis pins_pads_axis(const Symbol& symbol, const Footprint& footprint, const fs::path& chip_dir, const std::string& mpn) {
  Json hints = Json::array();
  return check_pins_pads(symbol, footprint, hints, chip_dir, mpn);
}

OrderedJson tally_result_json(const CrossCheck& check) {
  OrderedJson axes = OrderedJson::object();
  for (const auto& a : check.axes) {
    // An axis whose state was never set is reported as "unchecked".
    const char* state = a.state == AxisState::Agree ? "agree" : a.state == AxisState::Diverge ? "divergent" : "unchecked";
    OrderedJson entry = {{"status", state}, {"verdict", a.verdict}, {"detail", a.detail}};
    // Facts are merged into the axis entry after status, verdict and detail, so a fact with one of
    // those keys would replace it.
    for (auto it = a.facts.begin(); it != a.facts.end(); ++it) entry[it.key()] = it.value();
    axes[a.name] = entry;
  }
  return OrderedJson{{"schema_version", "1"},
                     {"status", check.status},
                     {"exit_code", check.exit_code},
                     {"mpn", check.mpn},
                     {"summary", check.summary},
                     {"sources_compared", check.sources_compared},
                     {"sources_missing", check.sources_missing},
                     {"axes", axes},
                     {"hints", check.hints},
                     {"variants", check.variants},
                     {"checker", "built-in"}};
}

// Example: "CHECK: pins 8 ↔ pads 8+EP ✓  pin-1 ✓  body 4.9×3.9 mm over pads ✓"; only diverging
// axes carry their detail in parentheses.
std::string check_verdict_line(const CrossCheck& check) {
  std::string line = "CHECK:";
  // An unrecoverable chip has no axes, so the line carries just its summary.
  if (check.axes.empty()) return line + " " + check.summary;
  for (const auto& a : check.axes) {
    const char* mark = a.state == AxisState::Agree ? "✓" : a.state == AxisState::Diverge ? "✗" : "–";
    line += fmt::format(" {} {}", a.verdict, mark);
    if (a.state == AxisState::Diverge) line += fmt::format(" ({})", a.detail);
    // Axes end up separated by two spaces; the trailing ones are trimmed below.
    line += " ";
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace pw::crosscheck
