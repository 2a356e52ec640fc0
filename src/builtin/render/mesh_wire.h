// A mesh as the STEP reader process (`partwell-step-reader`) hands it to the
// program on its standard output: a fixed tag, the triangle count, the
// bounds, then each triangle's nine coordinates and three colour components,
// all as native doubles (both ends are the same build on the same machine).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/error.h"
#include "builtin/render/step_mesh.h"

namespace pw::render {

inline constexpr std::string_view kMeshWireTag = "partwell-mesh-1\n";

// The reader's program file, found beside the program, and the exit status
// it ends with when an allocation fails under its memory ceiling.
inline constexpr const char* kStepReaderProgram = "partwell-step-reader";
inline constexpr int kStepReaderOutOfMemory = 3;

inline std::string encode_mesh(const Mesh& mesh) {
  std::string out(kMeshWireTag);
  auto put = [&](const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); };
  std::uint64_t count = mesh.triangles.size();
  put(&count, sizeof count);
  const double bounds[6] = {mesh.bounds.min.x, mesh.bounds.min.y, mesh.bounds.min.z,
                            mesh.bounds.max.x, mesh.bounds.max.y, mesh.bounds.max.z};
  put(bounds, sizeof bounds);
  out.reserve(out.size() + count * 12 * sizeof(double));
  for (const Triangle& t : mesh.triangles) {
    double d[12];
    for (int k = 0; k < 3; ++k) d[3 * k] = t.v[k].x, d[3 * k + 1] = t.v[k].y, d[3 * k + 2] = t.v[k].z;
    d[9] = t.colour.r, d[10] = t.colour.g, d[11] = t.colour.b;
    put(d, sizeof d);
  }
  return out;
}

inline Result<Mesh> decode_mesh(std::string_view in) {
  constexpr std::size_t kTriangleBytes = 12 * sizeof(double);
  const std::size_t head = kMeshWireTag.size() + sizeof(std::uint64_t) + 6 * sizeof(double);
  if (in.size() < head || in.substr(0, kMeshWireTag.size()) != kMeshWireTag)
    return Error("the STEP reader's answer is not a mesh");
  std::uint64_t count = 0;
  std::memcpy(&count, in.data() + kMeshWireTag.size(), sizeof count);
  if (count > (in.size() - head) / kTriangleBytes || in.size() - head != count * kTriangleBytes)
    return Error("the STEP reader's answer is cut short");
  Mesh mesh;
  double b[6];
  std::memcpy(b, in.data() + kMeshWireTag.size() + sizeof count, sizeof b);
  mesh.bounds.min = {b[0], b[1], b[2]};
  mesh.bounds.max = {b[3], b[4], b[5]};
  mesh.triangles.resize(count);
  const char* p = in.data() + head;
  for (Triangle& t : mesh.triangles) {
    double d[12];
    std::memcpy(d, p, sizeof d);
    p += sizeof d;
    for (int k = 0; k < 3; ++k) t.v[k] = {d[3 * k], d[3 * k + 1], d[3 * k + 2]};
    t.colour = {d[9], d[10], d[11]};
  }
  return mesh;
}

}  // namespace pw::render
