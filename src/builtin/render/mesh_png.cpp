/*
 * Checks the view's axis word against the up-axis table and rewrites it to that orientation's view
 * word, with "z" for the empty one. It then hands painting to the separately loaded 3D module.
 * write_mesh_png stores the returned bytes atomically.
 */
#include "builtin/render/mesh_png.h"

#include <fmt/format.h>

#include "core/file_io.h"
#include "builtin/render/render3d_module.h"
#include "builtin/render/up_axis.h"

namespace pw::render {

bool is_view_axis(const std::string& up) { return canonical_up_axis(up).has_value(); }

Result<std::string> render_mesh_png(const Mesh& mesh, const MeshView& view) {
  auto axis = canonical_up_axis(view.up);
  if (!axis) return Error(fmt::format("unknown view axis '{}'", view.up));
  // The painter is handed the orientation's picture word, whatever spelling
  // the caller used.
  MeshView drawn = view;
  const std::string_view word = find_up_axis(*axis)->view;
  // An empty view word stands for Z up, as in chip_view_files.
  drawn.up = word.empty() ? "z" : std::string(word);
  auto module = render3d_functions();
  // A module load failure is returned unchanged as this render's error.
  if (!module) return module.error();
  return (*module)->render_mesh_png(mesh, drawn);
}

Status write_mesh_png(const Mesh& mesh, const MeshView& view, const std::filesystem::path& png) {
  auto bytes = render_mesh_png(mesh, view);
  if (!bytes) return bytes.error();
  return write_file_atomic(png, *bytes);
}

}  // namespace pw::render
