// Flat-shaded pictures of a mesh, drawn with cairo into PNG: no GPU, no
// display. Triangles are painted far to near (depth ordering).
#pragma once

#include <filesystem>
#include <string>

#include "core/error.h"
#include "builtin/render/step_mesh.h"

namespace pw::render {

struct MeshView {
  // Which model axis points up in the picture: any spelling of the up-axis
  // table (`up_axis.h`): "z" (the default), "yup", "xup", "-x", …
  std::string up = "z";
  int width = 320;
  int height = 240;
};

// True for the axis words a view accepts: those of the up-axis table.
bool is_view_axis(const std::string& up);

// PNG bytes of an isometric view.
Result<std::string> render_mesh_png(const Mesh& mesh, const MeshView& view);
Status write_mesh_png(const Mesh& mesh, const MeshView& view, const std::filesystem::path& png);

}  // namespace pw::render
