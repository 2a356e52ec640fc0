// Loads the 3D render module (render/render3d_interface.h) the first time a
// STEP model is read or drawn (core/loadable_module.h finds it).
#pragma once

#include "core/error.h"
#include "builtin/render/render3d_interface.h"

namespace pw::render {

// The module's functions, or why it could not be loaded. Loaded once per
// process; every later call gives the same answer.
Result<const Render3dFunctions*> render3d_functions();

}  // namespace pw::render
