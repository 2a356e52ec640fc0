#include "builtin/render/mesh_png.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "core/file_io.h"
#include "builtin/render/render3d_module.h"

namespace pw::render {

bool is_view_axis(const std::string& up) {
  static const char* const kAxes[] = {"z", "zup", "y", "yup", "x", "xup", "xdown", "ydown", "zdown"};
  return std::find(std::begin(kAxes), std::end(kAxes), up) != std::end(kAxes);
}

Result<std::string> render_mesh_png(const Mesh& mesh, const MeshView& view) {
  if (!is_view_axis(view.up)) return Error(fmt::format("unknown view axis '{}'", view.up));
  auto module = render3d_functions();
  if (!module) return module.error();
  return (*module)->render_mesh_png(mesh, view);
}

Status write_mesh_png(const Mesh& mesh, const MeshView& view, const std::filesystem::path& png) {
  auto bytes = render_mesh_png(mesh, view);
  if (!bytes) return bytes.error();
  return write_file_atomic(png, *bytes);
}

}  // namespace pw::render
