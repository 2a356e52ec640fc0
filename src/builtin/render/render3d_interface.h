// What the 3D render module hands the program: the STEP reader and the PNG
// painter. The geometry kernel and cairo with their few dozen libraries live
// in that module alone, so a command that draws nothing starts without
// loading them (render/render3d_module.h loads it on first use).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/error.h"
#include "builtin/render/mesh_png.h"
#include "builtin/render/step_mesh.h"

namespace pw::render {

// Raised whenever the table or the types it passes change shape.
inline constexpr int kRender3dAbi = 1;

struct Render3dFunctions {
  int abi = kRender3dAbi;
  // The sizes of what crosses the boundary: a module built from other
  // sources than this program is refused instead of misread.
  std::size_t triangle_size = sizeof(Triangle);
  std::size_t mesh_size = sizeof(Mesh);
  std::size_t view_size = sizeof(MeshView);
  std::size_t error_size = sizeof(Error);
  Result<Mesh> (*read_step_mesh)(const std::filesystem::path& step_file) = nullptr;
  Result<std::string> (*render_mesh_png)(const Mesh& mesh, const MeshView& view) = nullptr;
};

// The module's file name and its one exported symbol, a function taking
// nothing and returning `const Render3dFunctions*`.
inline constexpr const char* kRender3dModuleFile = "libpartwell-render3d.so";
inline constexpr const char* kRender3dEntrySymbol = "partwell_render3d_functions";

}  // namespace pw::render
