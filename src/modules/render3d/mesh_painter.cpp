/*
 * Draws a triangle mesh as PNG bytes with cairo from one fixed oblique camera. Each triangle is
 * turned so the chosen axis points up, shaded by its angle to a fixed light, and projected
 * orthographically onto the camera's screen axes. The triangles are then sorted far to near and
 * filled in that order, scaled to fit the picture inside a margin.
 */
#include "modules/render3d/render3d_entry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <cairo.h>
#include <fmt/format.h>


namespace pw::render {

namespace {

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector yields +z instead of dividing by zero.
Vec3 normalised(Vec3 a) {
  double n = std::sqrt(dot(a, a));
  return n > 0 ? Vec3{a.x / n, a.y / n, a.z / n} : Vec3{0, 0, 1};
}

// Turns model coordinates so that the chosen model axis points along +z.
Vec3 to_z_up(Vec3 p, const std::string& up) {
  // Example: with "yup", the model point (1,2,3) becomes (1,-3,2), so model y becomes z. Any
  // unknown name, "zup" included, leaves the point unchanged.
  if (up == "yup" || up == "y") return {p.x, -p.z, p.y};
  if (up == "ydown") return {p.x, p.z, -p.y};
  if (up == "xup" || up == "x") return {p.y, p.z, p.x};
  if (up == "xdown") return {p.y, -p.z, -p.x};
  if (up == "zdown") return {p.x, -p.y, -p.z};
  return p;
}

// Cairo's write callback: appends each chunk to the std::string passed as closure and never
// reports a failure.
cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace


Result<std::string> module_render_mesh_png(const Mesh& mesh, const MeshView& view) {
  if (mesh.triangles.empty()) return Error("the model has no triangles to draw");
  // Each side must be between 16 and 8192 pixels.
  if (view.width < 16 || view.height < 16 || view.width > 8192 || view.height > 8192)
    return Error(fmt::format("picture size {}x{} out of range", view.width, view.height));

  // The camera looks from the front right, above the board.
  const Vec3 eye = normalised({1, -1.25, 1.1});
  // right lies perpendicular to world up and the view direction, and screen_up completes the
  // frame; together they are the projection's axes.
  const Vec3 right = normalised(cross({0, 0, 1}, eye));
  const Vec3 screen_up = cross(eye, right);
  const Vec3 light = normalised({0.35, -0.6, 1.0});

  struct Projected {
    double x[3], y[3];
    double depth;
    double r, g, b;
  };
  std::vector<Projected> tris;
  tris.reserve(mesh.triangles.size());
  double min_x = 1e300, max_x = -1e300, min_y = 1e300, max_y = -1e300;
  for (const Triangle& t : mesh.triangles) {
    Vec3 p[3];
    for (int k = 0; k < 3; ++k) p[k] = to_z_up(t.v[k], view.up);
    Vec3 n = cross(sub(p[1], p[0]), sub(p[2], p[0]));
    double area = std::sqrt(dot(n, n));
    // Degenerate triangles are skipped; if every triangle is skipped, the empty check below
    // reports it.
    if (area < 1e-14) continue;
    n = {n.x / area, n.y / area, n.z / area};
    // Faces turned away still shade as if lit from the front: models with
    // flipped faces should not show black holes.
    double facing = std::fabs(dot(n, light));
    // Brightness runs from 0.38 for a face edge-on to the light up to 1.0 for a face squarely
    // facing it.
    double shade = 0.38 + 0.62 * facing;
    Projected q;
    for (int k = 0; k < 3; ++k) {
      q.x[k] = dot(p[k], right);
      // Negated because cairo's y grows downward.
      q.y[k] = -dot(p[k], screen_up);
      min_x = std::min(min_x, q.x[k]), max_x = std::max(max_x, q.x[k]);
      min_y = std::min(min_y, q.y[k]), max_y = std::max(max_y, q.y[k]);
    }
    // The mean distance along eye grows toward the camera, so the ascending sort draws far faces
    // first and near faces over them.
    q.depth = (dot(p[0], eye) + dot(p[1], eye) + dot(p[2], eye)) / 3;
    q.r = std::clamp(t.colour.r * shade, 0.0, 1.0);
    q.g = std::clamp(t.colour.g * shade, 0.0, 1.0);
    q.b = std::clamp(t.colour.b * shade, 0.0, 1.0);
    tris.push_back(q);
  }
  if (tris.empty()) return Error("the model has no triangles to draw");
  std::sort(tris.begin(), tris.end(), [](const Projected& a, const Projected& b) { return a.depth < b.depth; });

  double margin = 0.08;
  // Spans have a floor of 1e-9 so a mesh that projects flat does not divide by zero.
  double span_x = std::max(max_x - min_x, 1e-9), span_y = std::max(max_y - min_y, 1e-9);
  // Example: 800x600 with span_x 10 and span_y 5 gives 67.2 against 100.8, so the scale is 67.2
  // and the model fills the width, leaving 8% margins.
  double scale = std::min(view.width * (1 - 2 * margin) / span_x, view.height * (1 - 2 * margin) / span_y);
  // The offsets centre the projected bounding box in the picture.
  double off_x = view.width / 2.0 - scale * (min_x + max_x) / 2;
  double off_y = view.height / 2.0 - scale * (min_y + max_y) / 2;

  // RGB24 has no alpha; the background is a vertical gradient, light at the top.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, view.width, view.height);
  cairo_t* cr = cairo_create(surface);
  cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, 0, view.height);
  cairo_pattern_add_color_stop_rgb(bg, 0, 0.97, 0.98, 0.99);
  cairo_pattern_add_color_stop_rgb(bg, 1, 0.86, 0.89, 0.92);
  cairo_set_source(cr, bg);
  cairo_paint(cr);
  cairo_pattern_destroy(bg);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // A hairline in the face's own colour closes the seams between triangles.
  cairo_set_line_width(cr, 0.6);
  for (const Projected& q : tris) {
    cairo_move_to(cr, off_x + scale * q.x[0], off_y + scale * q.y[0]);
    cairo_line_to(cr, off_x + scale * q.x[1], off_y + scale * q.y[1]);
    cairo_line_to(cr, off_x + scale * q.x[2], off_y + scale * q.y[2]);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, q.r, q.g, q.b);
    // fill_preserve keeps the path so the same outline can be stroked.
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  std::string png;
  // The surface is destroyed after encoding whether or not encoding succeeded.
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_png, &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return Error(fmt::format("PNG encoding failed: {}", cairo_status_to_string(status)));
  return png;
}


}  // namespace pw::render
