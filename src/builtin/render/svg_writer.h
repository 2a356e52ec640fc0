// A small SVG text builder: numbers written short, text escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kicad/geometry.h"

namespace pw::render {

using kicad::Box;
using kicad::Point;

// "1.27", "-0.5", "3": at most three decimals, no trailing zeros.
std::string svg_number(double v);
std::string xml_escape(std::string_view text);

class SvgWriter {
 public:
  // Opens the document with this view box (user units are millimetres) and a
  // pixel size for a card thumbnail.
  SvgWriter(const Box& view, double pixel_width, const std::string& background);

  void raw(std::string_view text) { out_ += text; }
  void polyline(const std::vector<Point>& pts, const std::string& stroke, double width, const std::string& fill,
                bool closed);
  void line(Point a, Point b, const std::string& stroke, double width);
  void circle(Point c, double r, const std::string& stroke, double width, const std::string& fill);
  void rect(const Box& b, const std::string& stroke, double width, const std::string& fill, double corner = 0);
  // anchor: start, middle or end; rotation in degrees, clockwise on screen.
  void text(Point at, std::string_view text, double size, const std::string& fill, const std::string& anchor,
            double rotation = 0, const std::string& weight = "normal");

  std::string finish();

 private:
  std::string out_;
};

}  // namespace pw::render
