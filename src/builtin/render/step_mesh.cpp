#include "builtin/render/step_mesh.h"

#include <algorithm>
#include <cmath>

#include "builtin/render/render3d_module.h"

namespace pw::render {

Result<Mesh> read_step_mesh(const std::filesystem::path& step_file) {
  auto module = render3d_functions();
  if (!module) return module.error();
  return (*module)->read_step_mesh(step_file);
}

std::string inferred_up_axis(const Box3& bounds) {
  if (bounds.empty()) return "z";
  Vec3 s = bounds.size();
  auto mostly_positive = [](double lo, double hi) { return hi > 0 && hi >= 1.5 * std::max(0.0, -lo); };
  auto centred = [](double lo, double hi) { return std::fabs(lo + hi) <= 0.25 * (hi - lo); };
  // Library models sit on the board plane and rise from it; a model drawn
  // with another axis up rises along that axis and is centred across z.
  if (mostly_positive(bounds.min.z, bounds.max.z)) return "z";
  if (centred(bounds.min.z, bounds.max.z)) {
    if (mostly_positive(bounds.min.y, bounds.max.y)) return "y";
    if (mostly_positive(bounds.min.x, bounds.max.x)) return "x";
  }
  // Otherwise the thinnest axis, when it is clearly the thinnest.
  double smallest = std::min({s.x, s.y, s.z});
  auto clearly = [&](double v, double a, double b) { return v == smallest && v < 0.9 * a && v < 0.9 * b; };
  if (clearly(s.y, s.x, s.z)) return "y";
  if (clearly(s.x, s.y, s.z)) return "x";
  return "z";
}

}  // namespace pw::render
