/*
 * Exports the C entry that returns a table, built once, pointing at the STEP reader and the mesh
 * painter.
 */
#include "modules/render3d/render3d_entry.h"

extern "C" __attribute__((visibility("default"))) const pw::render::Render3dFunctions* partwell_render3d_functions() {
  static const pw::render::Render3dFunctions functions = [] {
    pw::render::Render3dFunctions f;
    f.read_step_mesh = &pw::render::module_read_step_mesh;
    f.render_mesh_png = &pw::render::module_render_mesh_png;
    return f;
  }();
  return &functions;
}
