/*
 * Builds SVG markup as one growing string. The constructor writes the opening svg element and an
 * optional background rect, each drawing call appends one element, and finish closes the document
 * and hands the text over. Coordinates and sizes pass through svg_number, and text content passes
 * through xml_escape.
 */
#include "builtin/render/svg_writer.h"

#include <cmath>

#include <fmt/format.h>

#include "core/text.h"

namespace pw::render {

std::string svg_number(double v) {
  if (!std::isfinite(v)) return "0";
  std::string s = fmt::format("{:.3f}", v);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string xml_escape(std::string_view raw) {
  // A file's text may hold bytes that are no UTF-8 at all; XML takes none of them.
  const std::string text = lossy_utf8(raw);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') continue;
        out += c;
    }
  }
  return out;
}

SvgWriter::SvgWriter(const Box& view, double pixel_width, const std::string& background) {
  // Width and height are floored at 1e-3, so a degenerate view box never divides by zero. The
  // pixel height keeps the view's aspect: a 20 by 10 mm view at 360 px wide becomes 180 px high.
  double w = std::max(view.width(), 1e-3), h = std::max(view.height(), 1e-3);
  double px_h = pixel_width * h / w;
  out_ = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"{} {} {} {}\" width=\"{}\" height=\"{}\" "
      "font-family=\"DejaVu Sans, Arial, sans-serif\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n",
      svg_number(view.min_x), svg_number(view.min_y), svg_number(w), svg_number(h), svg_number(pixel_width),
      svg_number(px_h));
  if (!background.empty())
    out_ += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\"/>\n", svg_number(view.min_x),
                        svg_number(view.min_y), svg_number(w), svg_number(h), background);
}

void SvgWriter::polyline(const std::vector<Point>& pts, const std::string& stroke, double width,
                         const std::string& fill, bool closed) {
  // An empty point list writes nothing, and a single point writes a lone M command.
  if (pts.empty()) return;
  out_ += "<path d=\"";
  for (std::size_t i = 0; i < pts.size(); ++i) {
    out_ += i == 0 ? "M" : "L";
    out_ += svg_number(pts[i].x);
    out_ += ' ';
    out_ += svg_number(pts[i].y);
  }
  if (closed) out_ += "Z";
  out_ += fmt::format("\" fill=\"{}\" stroke=\"{}\" stroke-width=\"{}\"/>\n", fill.empty() ? "none" : fill,
                      stroke.empty() ? "none" : stroke, svg_number(width));
}

void SvgWriter::line(Point a, Point b, const std::string& stroke, double width) {
  out_ += fmt::format("<line x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\" stroke=\"{}\" stroke-width=\"{}\"/>\n",
                      svg_number(a.x), svg_number(a.y), svg_number(b.x), svg_number(b.y), stroke, svg_number(width));
}

void SvgWriter::circle(Point c, double r, const std::string& stroke, double width, const std::string& fill) {
  out_ += fmt::format("<circle cx=\"{}\" cy=\"{}\" r=\"{}\" fill=\"{}\" stroke=\"{}\" stroke-width=\"{}\"/>\n",
                      svg_number(c.x), svg_number(c.y), svg_number(r), fill.empty() ? "none" : fill,
                      stroke.empty() ? "none" : stroke, svg_number(width));
}

void SvgWriter::rect(const Box& b, const std::string& stroke, double width, const std::string& fill, double corner) {
  out_ += fmt::format(
      "<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" rx=\"{}\" fill=\"{}\" stroke=\"{}\" stroke-width=\"{}\"/>\n",
      svg_number(b.min_x), svg_number(b.min_y), svg_number(b.width()), svg_number(b.height()), svg_number(corner),
      fill.empty() ? "none" : fill, stroke.empty() ? "none" : stroke, svg_number(width));
}

void SvgWriter::text(Point at, std::string_view text, double size, const std::string& fill,
                     const std::string& anchor, double rotation, const std::string& weight) {
  std::string transform;
  // A rotation under a millionth of a degree writes no transform at all; otherwise the text turns
  // about its own anchor point.
  if (std::fabs(rotation) > 1e-6)
    transform = fmt::format(" transform=\"rotate({} {} {})\"", svg_number(rotation), svg_number(at.x), svg_number(at.y));
  out_ += fmt::format(
      "<text x=\"{}\" y=\"{}\" font-size=\"{}\" fill=\"{}\" text-anchor=\"{}\" dominant-baseline=\"central\" "
      "font-weight=\"{}\"{}>{}</text>\n",
      svg_number(at.x), svg_number(at.y), svg_number(size), fill, anchor, weight, transform, xml_escape(text));
}

std::string SvgWriter::finish() {
  out_ += "</svg>\n";
  // The buffer is moved out, so finish is the writer's last call.
  return std::move(out_);
}

}  // namespace pw::render
