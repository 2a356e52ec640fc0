/*
 * Resolves the module's entry symbol and calls it. The returned table is accepted only if its ABI
 * number, the four type sizes and both function pointers match what this program compiled. A null
 * table or any mismatch comes back as a load error with a cause.
 */
#include "builtin/render/render3d_module.h"

#include "core/loadable_module.h"

namespace pw::render {

Result<const Render3dFunctions*> render3d_functions() {
  auto entry = loadable_module_symbol(kRender3dModuleFile, kRender3dEntrySymbol);
  if (!entry) return entry.error().context("the built-in 3D renderer could not be loaded");
  using Entry = const Render3dFunctions* (*)();
  const Render3dFunctions* f = reinterpret_cast<Entry>(*entry)();
  Render3dFunctions expected;
  if (!f || f->abi != expected.abi || f->triangle_size != expected.triangle_size ||
      f->mesh_size != expected.mesh_size || f->view_size != expected.view_size ||
      f->error_size != expected.error_size || !f->read_step_mesh || !f->render_mesh_png)
    return Error("the built-in 3D renderer could not be loaded")
        .caused_by(std::string(kRender3dModuleFile) + " was built from other sources than this program");
  return f;
}

}  // namespace pw::render
