// The module's side of render/render3d_interface.h: the functions its table
// points at.
#pragma once

#include "builtin/render/render3d_interface.h"

namespace pw::render {

Result<Mesh> module_read_step_mesh(const std::filesystem::path& step_file);
// The view's axis is checked by the program before it calls.
Result<std::string> module_render_mesh_png(const Mesh& mesh, const MeshView& view);

}  // namespace pw::render
