// A STEP model read and meshed into coloured triangles: the input of the 3D
// thumbnails and of the body check against the footprint.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace pw::render {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

struct Rgb {
  double r = 0.62, g = 0.64, b = 0.66;  // faces without a colour of their own
};

struct Triangle {
  std::array<Vec3, 3> v;
  Rgb colour;
};

struct Box3 {
  Vec3 min{1e300, 1e300, 1e300};
  Vec3 max{-1e300, -1e300, -1e300};
  bool empty() const { return min.x > max.x; }
  void add(const Vec3& p) {
    if (p.x < min.x) min.x = p.x;
    if (p.y < min.y) min.y = p.y;
    if (p.z < min.z) min.z = p.z;
    if (p.x > max.x) max.x = p.x;
    if (p.y > max.y) max.y = p.y;
    if (p.z > max.z) max.z = p.z;
  }
  Vec3 size() const { return empty() ? Vec3{} : Vec3{max.x - min.x, max.y - min.y, max.z - min.z}; }
};

struct Mesh {
  std::vector<Triangle> triangles;
  Box3 bounds;  // millimetres, the model's own axes
};

// Reads the STEP file with its colours and meshes every shape, in a reader
// process of its own under CPU-time and memory ceilings. Fails when the file
// cannot be read or holds no geometry, fails the pre-check, or when the reader
// cannot be started, is killed (named by its signal) or passes a ceiling.
Result<Mesh> read_step_mesh(const std::filesystem::path& step_file);

// Which of the model's axes is up: "x", "y" or "z". A model rises from the
// board plane along its up axis; when the placement says nothing, the
// thinnest axis is up (a package is flatter than it is wide); "z" when
// nothing decides.
std::string inferred_up_axis(const Box3& bounds);

}  // namespace pw::render
