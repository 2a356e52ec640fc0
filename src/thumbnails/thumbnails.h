// The card pictures of a chip: the renderer draws the symbol, footprint and
// 3D thumbnails, then the symbol and footprint tools draw the previews of
// every alternative library file the chip holds (pinmine extraction, Fusion,
// Altium, per-source variants). Nothing here draws anything itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reporter.h"
#include "core/process_runner.h"
#include "thumbnails/renderer_output.h"

namespace pw {

// A renderer that hangs is stopped after this long and reported as a setup error.
inline constexpr std::chrono::minutes kRendererTimeLimit{10};

struct ThumbnailTools {
  ProcessRunner run;  // captured output; the renderer's call must honour kRendererTimeLimit
};

// The chip's directory must exist before anything is drawn for it.
Status require_chip_dir(const std::filesystem::path& root, const std::string& mpn);

// Renders one chip: the renderer (with the .thumb-pending marker first when
// `force`), then the side renders. Fails only when the chip directory is
// missing or the renderer cannot be started; what the renderer reports as
// failed is in the result.
Result<RenderResult> render_chip(const ThumbnailTools& tools, const std::filesystem::path& root,
                                 const std::string& mpn, bool force);

// The previews of the chip's alternative library files. Their results are
// not looked at: a preview that fails to draw simply stays missing.
void run_side_renders(const ProcessRunner& run, const std::filesystem::path& chip_dir, const std::string& mpn);

// Every chip directory of the library in listing order (names that are not
// UTF-8 or begin with "." are passed over); a chip that cannot be rendered
// gives one "setup" error.
std::vector<RenderResult> render_library(const ThumbnailTools& tools, const std::filesystem::path& root, bool force);

// The heartbeat stage that says a chip's pictures are drawn.
inline constexpr std::string_view kThumbnailsReadyStage = "thumbnails ready";

// After an import, a fetch or an extraction: renders (forced only when asked)
// and reports in one line what was drawn; never fails. `heartbeat` is told
// `kThumbnailsReadyStage` when something was drawn.
void refresh_thumbnails_with_report(const ThumbnailTools& tools, const std::filesystem::path& root,
                                    const std::string& mpn, Reporter& out,
                                    const std::function<void(const std::string& stage)>& heartbeat,
                                    bool force = false);

}  // namespace pw
