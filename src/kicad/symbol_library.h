// Typed model of a `.kicad_sym` symbol library: symbols with their units,
// body graphics and pins. Coordinates are the file's own (millimetres, y up).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "kicad/geometry.h"

namespace pw::kicad {

enum class Fill { None, Outline, Background };

struct SymbolGraphic {
  enum class Kind { Rectangle, Polyline, Circle, Arc, Text };
  Kind kind = Kind::Polyline;
  // Rectangle: two corners. Polyline: its points. Circle: the centre.
  // Arc: start, mid, end. Text: the anchor.
  std::vector<Point> points;
  double radius = 0;
  double stroke_width = 0;  // 0: the default line width
  Fill fill = Fill::None;
  std::string text;
  double text_size = 1.27;
  double angle = 0;  // text rotation, degrees
};

struct Pin {
  std::string number;
  std::string name;
  Point at;            // the connection point
  double length = 0;
  double angle = 0;    // direction from the connection point towards the body
  std::string electrical_type;  // input, output, bidirectional, power_in, passive, no_connect, …
  std::string shape;            // line, inverted, clock, …
  bool hidden = false;
  int unit = 0;   // 0: common to every unit
  int style = 1;  // 1 normal, 2 the alternate (De Morgan) body
  Point body_end() const { return at + rotated({length, 0}, angle); }
};

struct SymbolUnit {
  int unit = 0;   // 0: drawn in every unit
  int style = 0;  // 0: every body style
  std::vector<SymbolGraphic> graphics;
  std::vector<Pin> pins;
};

// The most units a symbol may have; a sub-symbol numbered beyond it (or
// with a body style other than 0-2) is passed over.
inline constexpr int kMaxSymbolUnits = 1024;

struct Symbol {
  std::string name;
  std::string extends;  // the parent symbol's name, when derived
  std::map<std::string, std::string> properties;
  std::vector<SymbolUnit> units;
  bool show_pin_numbers = true;
  bool show_pin_names = true;
  double pin_name_offset = 0.508;  // 0: names sit above the pin line
  bool power = false;

  // The highest unit number (1 when every drawing is common).
  int unit_count() const;
  // Every pin of the normal body style, in file order.
  std::vector<const Pin*> pins() const;
};

struct SymbolLibrary {
  std::vector<Symbol> symbols;
  const Symbol* find(std::string_view name) const;
};

// Reads a library. Tokens this model does not know are passed over; a
// derived symbol gets its parent's units (and keeps its own properties).
Result<SymbolLibrary> parse_symbol_library(std::string_view text);
Result<SymbolLibrary> read_symbol_library(const std::filesystem::path& file);

// The symbol a chip's library stands for: the one named `preferred` when
// there is one, else the first. Null for an empty library.
const Symbol* main_symbol(const SymbolLibrary& library, std::string_view preferred);

// Points along an arc through start, mid and end (for drawing and bounds).
std::vector<Point> arc_points(Point start, Point mid, Point end, int segments = 16);

}  // namespace pw::kicad
