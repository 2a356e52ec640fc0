// Typed model of a `.kicad_mod` footprint: pads with their shapes, drills and
// layers, the graphics of every layer, reference/value texts and the 3D model
// references. Coordinates are the file's own (millimetres, y down).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "kicad/geometry.h"

namespace pw::kicad {

struct FootprintGraphic {
  enum class Kind { Line, Rect, Circle, Arc, Poly, Text };
  Kind kind = Kind::Line;
  std::string layer;
  // Line, Rect: start and end. Circle: the centre (radius below). Arc: start,
  // mid, end. Poly: its points. Text: the anchor.
  std::vector<Point> points;
  double radius = 0;
  double width = 0;
  bool filled = false;
  std::string text;
  std::string text_role;  // reference, value or user
  double text_size = 1;
  double angle = 0;
  bool hidden = false;

  Box bounds() const;
};

enum class PadType { Smd, ThroughHole, NpThroughHole, Connect };
enum class PadShape { Rect, RoundRect, Circle, Oval, Trapezoid, Custom };

struct Pad {
  std::string number;  // "" for a mechanical pad without a number
  PadType type = PadType::Smd;
  PadShape shape = PadShape::Rect;
  PadShape anchor = PadShape::Rect;  // the anchor of a custom pad
  Point at;
  double angle = 0;  // degrees, counter-clockwise as seen on screen
  double width = 0, height = 0;
  double roundrect_ratio = 0.25;
  Point delta;  // trapezoid: rect_delta
  bool has_drill = false;
  double drill_width = 0, drill_height = 0;  // equal unless the hole is oval
  Point drill_offset;
  std::vector<std::string> layers;
  std::vector<FootprintGraphic> primitives;  // custom shapes, in the pad's own frame

  bool on_layer(std::string_view layer) const;  // wildcards "*.Cu", "F&B.Cu" honoured
  bool front_copper() const;
  bool back_copper() const;
  bool copper() const { return front_copper() || back_copper(); }
  // The pad's copper outline in footprint coordinates (curves as segments).
  std::vector<Point> outline() const;
  Box bounds() const;
};

struct ModelRef {
  std::string path;
  double offset[3] = {0, 0, 0};  // millimetres
  double scale[3] = {1, 1, 1};
  double rotate[3] = {0, 0, 0};  // degrees about x, y, z
};

struct Footprint {
  std::string name;
  std::string reference;
  std::string value;
  std::vector<Pad> pads;
  std::vector<FootprintGraphic> graphics;
  std::vector<ModelRef> models;

  // The box of the pads' copper.
  Box pad_bounds() const;
  // The box of the courtyard graphics of the front side (else the back side).
  Box courtyard_bounds() const;
};

Result<Footprint> parse_footprint(std::string_view text);
Result<Footprint> read_footprint(const std::filesystem::path& file);

}  // namespace pw::kicad
