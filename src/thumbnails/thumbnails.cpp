/*
 * Runs the thumbnail renderer for one chip or for the whole library, then the side renders that
 * draw previews of alternative library files. render_chip first checks the chip directory and,
 * when forced, writes a .thumb-pending marker. It then runs glyphcast once, reads its output, adds
 * a "setup" error for a timeout, a signal or an unexplained failed exit, and finally runs the side
 * renders. render_library collects render_chip results for every chip, and
 * refresh_thumbnails_with_report turns one result into report lines and a heartbeat. The outcomes
 * of side-render runs are discarded.
 */
#include "thumbnails/thumbnails.h"

#include <fmt/format.h>

#include "core/directory_listing.h"
#include "core/file_io.h"
#include "core/signal_name.h"
#include "core/text.h"
#include "library/chip_layout.h"
#include "library/chip_listing.h"
#include "library/library_root.h"
#include "tools/sibling_tools.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

// A converted picture that the tool did not produce makes the rename fail. The error_code overload
// keeps that from throwing, so the preview simply stays missing.
void rename_quietly(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
}

// Variant KiCad files <MPN>.<variant>.<ext> get their own preview while it
// is missing.
void render_variants(const ProcessRunner& run, const fs::path& dir, const std::string& mpn) {
  // If the directory cannot be listed, no variants are drawn.
  auto entries = list_directory(dir);
  if (!entries) return;
  struct Row {
    std::string_view extension;
    tools::Argv (*render)(const fs::path&, const fs::path&);
    std::string_view kind;
  };
  static constexpr Row rows[] = {{"kicad_sym", tools::symbol_render, "symbol"},
                                 {"kicad_mod", tools::footprint_render, "footprint"}};
  for (const auto& entry : *entries) {
    if (!entry.is_regular_file) continue;  // a folder named like a variant has nothing to draw
    std::string name = lossy_utf8(entry.name);
    for (const Row& row : rows) {
      // Every file is tried against both rows, and a name that matches neither is passed over.
      auto variant = chip_file::variant_of(name, mpn, row.extension);
      if (!variant) continue;
      fs::path svg = dir / chip_file::kind_variant_svg(mpn, row.kind, *variant);
      // Variant previews that already exist on disk are not redrawn.
      if (is_plain_file(svg)) continue;
      (void)run(row.render(dir / name, svg));
    }
  }
}

// An alternative library converted to previews while its first preview is missing.
void convert_library(const ProcessRunner& run, const fs::path& dir, const std::string& mpn,
                     const std::string& extension, const std::string& origin,
                     const std::vector<std::string>& pictures) {
  // Without the library file there is nothing to convert. The preview of the first picture kind
  // stands for all of them, so pictures must not be empty.
  if (!is_plain_file(dir / chip_file::with_extension(mpn, extension))) return;
  if (is_plain_file(dir / chip_file::kind_variant_svg(mpn, pictures.front(), origin))) return;
  (void)run(tools::sfconvert(dir / chip_file::with_extension(mpn, extension), dir, chip_file::with_extension(mpn, origin)));
  // The tool's own output names are renamed to kind_variant_svg names. That is the name checked
  // above, so the next call skips the conversion.
  for (const auto& picture : pictures)
    rename_quietly(dir / chip_file::converted_svg(mpn, origin, picture),
                   dir / chip_file::kind_variant_svg(mpn, picture, origin));
}

}  // namespace

void run_side_renders(const ProcessRunner& run, const fs::path& dir, const std::string& mpn) {
  auto at = [&](const std::string& name) { return dir / name; };
  // Each primary preview is redrawn whenever its source file exists, with no check for an SVG that
  // is already there.
  if (is_plain_file(at(chip_file::kicad_mod(mpn))))
    (void)run(tools::footprint_render(at(chip_file::kicad_mod(mpn)), at(chip_file::footprint_svg(mpn))));
  if (is_plain_file(at(chip_file::symbol_extracted(mpn))))
    (void)run(tools::symbol_render_pinmine(at(chip_file::symbol_extracted(mpn)),
                                           at(chip_file::kind_variant_svg(mpn, "symbol", "pinmine"))));
  if (is_plain_file(at(chip_file::footprint_extracted(mpn))))
    (void)run(tools::footprint_render_pinmine(at(chip_file::footprint_extracted(mpn)),
                                              at(chip_file::kind_variant_svg(mpn, "footprint", "pinmine"))));
  if (is_plain_file(at(chip_file::kicad_sym(mpn))))
    (void)run(tools::symbol_render(at(chip_file::kicad_sym(mpn)), at(chip_file::symbol_svg(mpn))));
  // Altium symbols and footprints come from two separate files but share the origin "altium", so
  // each file is checked and converted on its own.
  convert_library(run, dir, mpn, "lbr", "fusion", {"symbol", "footprint"});
  convert_library(run, dir, mpn, "SchLib", "altium", {"symbol"});
  convert_library(run, dir, mpn, "PcbLib", "altium", {"footprint"});
  render_variants(run, dir, mpn);
}

Status require_chip_dir(const fs::path& root, const std::string& mpn) {
  std::error_code ec;
  // With the error_code overload, a path that cannot be inspected reads as missing instead of
  // throwing.
  if (!fs::is_directory(chip_dir(root, mpn), ec)) return Error(fmt::format("library/{}/ does not exist", mpn));
  return success();
}

Result<RenderResult> render_chip(const ThumbnailTools& tools, const fs::path& root, const std::string& mpn,
                                 bool force) {
  if (auto present = require_chip_dir(root, mpn); !present) return present.error();
  const fs::path dir = chip_dir(root, mpn);
  // The marker is written before glyphcast starts. A failed write is ignored and rendering goes
  // on.
  if (force) (void)write_file_atomic(dir / ".thumb-pending", "");

  auto ran = tools.run(tools::glyphcast_once(mpn));
  // Only a renderer that could not be run at all ends the call with an error. A nonzero exit is
  // still read below.
  if (!ran) return ran.error().context("running glyphcast once — install with `glyphcast install`");
  RenderResult result;
  result.mpn = mpn;
  read_renderer_output(ran->out, ran->err, result);
  // The timeout is checked first and then the signal, so each run gets at most one setup error. A
  // plain failed exit adds one only when no ERROR lines already explain it.
  if (ran->timed_out) {
    result.errors.push_back({"setup", fmt::format("glyphcast did not finish within {} minutes and was stopped",
                                                  kRendererTimeLimit.count())});
  } else if (ran->signal != 0) {
    // Whatever it printed before, a renderer that was killed finished nothing.
    result.errors.push_back({"setup", fmt::format("glyphcast was killed by {}: {}", signal_name(ran->signal),
                                                  trim(lossy_utf8(ran->err)))});
  } else if (!ran->success() && result.errors.empty()) {
    // For example, exit code 2 with no ERROR lines gives "glyphcast exited Some(2): " followed by
    // the trimmed standard error.
    result.errors.push_back({"setup", fmt::format("glyphcast exited {}: {}", exit_status_text(ran->exit_code),
                                                  trim(lossy_utf8(ran->err)))});
  }
  // Side renders run even after glyphcast failed or timed out, and they use the same runner.
  run_side_renders(tools.run, dir, mpn);
  return result;
}

std::vector<RenderResult> render_library(const ThumbnailTools& tools, const fs::path& root, bool force) {
  std::vector<RenderResult> results;
  auto chips = list_chip_dirs(root);
  // A library root that cannot be listed yields an empty list rather than an error.
  if (!chips) return results;
  for (const auto& chip : *chips) {
    auto rendered = render_chip(tools, root, chip.mpn, force);
    if (rendered) {
      results.push_back(std::move(*rendered));
    } else {
      // A failed chip gets a result holding only its MPN and one setup error, so there is still
      // one result per listed chip.
      RenderResult failed;
      failed.mpn = chip.mpn;
      failed.errors.push_back({"setup", rendered.error().message()});
      results.push_back(std::move(failed));
    }
  }
  return results;
}

void refresh_thumbnails_with_report(const ThumbnailTools& tools, const fs::path& root, const std::string& mpn,
                                    Reporter& out, const std::function<void(const std::string& stage)>& heartbeat,
                                    bool force) {
  auto rendered = render_chip(tools, root, mpn, force);
  if (!rendered) {
    out.warn("thumbnail render failed for {}: {}", mpn, rendered.error().message());
    return;
  }
  // A renderer that did not finish says so here; errors of single pictures
  // show on the card.
  for (const auto& error : rendered->errors)
    if (error.kind == "setup") out.warn("thumbnail render failed for {}: {}", mpn, error.message);
  // When nothing was drawn, there is no report line and no heartbeat.
  if (rendered->generated.empty()) return;
  // generated is sorted, so drawing a symbol and a footprint prints "  thumbnails: +footprint
  // +symbol".
  out.line("  thumbnails: +{}", join(rendered->generated, " +"));
  heartbeat(std::string(kThumbnailsReadyStage));
}

}  // namespace pw
