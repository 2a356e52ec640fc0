/*
 * Draws one chip's thumbnails from the files in its directory: the symbol SVG, the footprint SVG
 * and a set of 3D PNG views. render_chip_thumbnails loads the old error object, then runs each
 * requested kind through report or the 3D branch. These add OK, ERROR or SKIP lines and set or
 * erase the key "sym", "fp" or "3d". The error file and the pending marker are written or removed
 * last. Outputs are redrawn when they are older than their source, unless a redraw is forced.
 */
#include "builtin/render/chip_thumbnails.h"

#include <fmt/format.h>

#include "core/file_io.h"
#include "library/chip_layout.h"
#include "builtin/render/up_axis.h"
#include "kicad/footprint.h"
#include "kicad/symbol_library.h"
#include "builtin/render/footprint_svg.h"
#include "builtin/render/mesh_png.h"
#include "builtin/render/step_mesh.h"
#include "builtin/render/symbol_svg.h"

namespace pw::render {

namespace {

// The output is newer than its source: nothing to redraw.
bool up_to_date(const fs::path& source, const fs::path& output) {
  std::error_code ec1, ec2;
  auto s = fs::last_write_time(source, ec1), o = fs::last_write_time(output, ec2);
  // A failure to read either time, such as a missing output, counts as stale. Equal times count as
  // fresh.
  return !ec1 && !ec2 && o >= s;
}

std::string first_cause(const Error& e) {
  // Only the last recorded cause is appended, so each report line carries one reason.
  return e.causes().empty() ? e.message() : e.message() + ": " + e.causes().back();
}

// The orientation the user chose, when it is one the fixed views (Z up, Y
// up) do not already show.
std::string_view extra_view_for(const std::string& chosen) {
  auto axis = canonical_up_axis(chosen);
  // Unknown spellings and the two fixed axes give an empty word, which chip_view_files takes as
  // "no extra pair".
  if (!axis || *axis == "z" || *axis == "y") return "";
  // Dereferenced unchecked: this relies on canonical_up_axis only returning words the table holds.
  return find_up_axis(*axis)->view;
}

std::string chosen_axis(const fs::path& chip_dir) {
  auto info = read_json_value(chip_dir / chip_file::kInfo);
  // A missing or non-object info file, or no string under "chosen_up_axis", gives "", so no extra
  // view is drawn.
  if (!info || !info->is_object()) return "";
  const std::string* axis = json_string(*info, "chosen_up_axis");
  return axis ? *axis : "";
}

}  // namespace

std::vector<ViewFile> chip_view_files(const std::string& mpn, const std::string& chosen_up_axis) {
  std::vector<ViewFile> views;
  // Each orientation gives a pair: a small 320×240 file and a large 960×720 one (the true flag).
  // The empty view word stands for Z up.
  auto add = [&](std::string_view view) {
    const std::string up = view.empty() ? "z" : std::string(view);
    views.push_back({chip_file::iso_view_png(mpn, view), up, 320, 240});
    views.push_back({chip_file::iso_view_png(mpn, view, true), up, 960, 720});
  };
  // The Z-up pair comes first, so views.front() is the small Z-up file that the SKIP and OK lines
  // name.
  add("");
  add(find_up_axis("y")->view);
  if (std::string_view extra = extra_view_for(chosen_up_axis); !extra.empty()) add(extra);
  return views;
}

FileRender render_symbol_file(const fs::path& kicad_sym, const fs::path& svg) {
  auto lib = kicad::read_symbol_library(kicad_sym);
  if (!lib) return {false, first_cause(lib.error())};
  // The chip's own symbol when the library holds several.
  std::string stem = kicad_sym.stem().string();
  // The file stem is the name searched for: "X1.kicad_sym" looks for "X1".
  const kicad::Symbol* symbol = kicad::main_symbol(*lib, stem);
  if (!symbol) return {false, fmt::format("{} holds no symbol", kicad_sym.filename().string())};
  auto text = render_symbol_svg(*symbol);
  if (!text) return {false, text.error().message()};
  if (Status written = write_file_atomic(svg, *text); !written) return {false, first_cause(written.error())};
  // Success with an empty message comes only after the SVG has been written atomically.
  return {true, ""};
}

// Same flow as render_symbol_file, with no symbol to choose.
FileRender render_footprint_file(const fs::path& kicad_mod, const fs::path& svg) {
  auto fp = kicad::read_footprint(kicad_mod);
  if (!fp) return {false, first_cause(fp.error())};
  auto text = render_footprint_svg(*fp);
  if (!text) return {false, text.error().message()};
  if (Status written = write_file_atomic(svg, *text); !written) return {false, first_cause(written.error())};
  return {true, ""};
}

ThumbnailRun render_chip_thumbnails(const fs::path& chip_dir, const std::string& mpn, const ThumbnailRequest& request) {
  ThumbnailRun run;
  std::error_code ec;
  if (!fs::is_directory(chip_dir, ec)) {
    run.failed = true;
    run.lines.push_back(fmt::format("ERROR: library/{}/ does not exist", mpn));
    return run;
  }
  const fs::path pending = chip_dir / chip_file::kThumbPending;
  // A leftover pending marker forces the same full redraw as request.force.
  bool force = request.force || is_plain_file(pending);
  Json errors = Json::object();
  // Keys of kinds not requested this run survive from the old error object.
  if (auto old = read_json_value(chip_dir / chip_file::kThumbErrors); old && old->is_object()) errors = *old;

  auto report = [&](const char* key, const std::string& file, const FileRender& r) {
    if (r.ok) {
      run.lines.push_back(fmt::format("OK: {} → {}", key, file));
      errors.erase(key);
    } else {
      run.failed = true;
      run.lines.push_back(fmt::format("ERROR: {} {}", key, r.message));
      errors[key] = r.message;
    }
  };
  auto kicad_thumb = [&](bool wanted, const char* key, const std::string& ext, const std::string& out,
                         FileRender (*draw)(const fs::path&, const fs::path&)) {
    if (!wanted) return;
    fs::path source = chip_dir / chip_file::with_extension(mpn, ext), target = chip_dir / out;
    // A missing source is reported as an error under its key, not skipped.
    if (!is_plain_file(source)) return report(key, out, {false, fmt::format("no .{} file", ext)});
    if (!force && is_plain_file(target) && up_to_date(source, target)) {
      run.lines.push_back(fmt::format("SKIP: {} {} is up to date", key, out));
      // An up-to-date output stands, so any stale error recorded for it is dropped.
      errors.erase(key);
      return;
    }
    report(key, out, draw(source, target));
  };
  kicad_thumb(request.symbol, "sym", "kicad_sym", chip_file::symbol_svg(mpn), render_symbol_file);
  kicad_thumb(request.footprint, "fp", "kicad_mod", chip_file::footprint_svg(mpn), render_footprint_file);

  if (request.chip3d) {
    fs::path step = chip_dir / chip_file::step(mpn);
    auto views = chip_view_files(mpn, chosen_axis(chip_dir));
    bool all_fresh = is_plain_file(step);
    // Every view file must exist and be no older than the STEP file. One missing view makes all of
    // them redraw.
    for (const auto& v : views) all_fresh = all_fresh && is_plain_file(chip_dir / v.file) && up_to_date(step, chip_dir / v.file);
    if (!is_plain_file(step)) {
      report("3d", "", {false, "no STEP file"});
    } else if (!force && all_fresh) {
      run.lines.push_back(fmt::format("SKIP: 3d {} is up to date", views.front().file));
      errors.erase("3d");
    } else if (auto mesh = read_step_mesh(step); !mesh) {
      report("3d", "", {false, first_cause(mesh.error())});
    } else {
      FileRender result{true, ""};
      for (const auto& v : views) {
        Status drawn = write_mesh_png(*mesh, MeshView{v.up, v.width, v.height}, chip_dir / v.file);
        // Painting stops at the first view that fails. Views written before it stay on disk.
        if (!drawn) {
          result = {false, fmt::format("{}: {}", v.file, first_cause(drawn.error()))};
          break;
        }
      }
      if (result.ok) {
        Vec3 size = mesh->bounds.size();
        std::string up = inferred_up_axis(mesh->bounds);
        Json views_json = Json::array();
        for (const auto& v : views) views_json.push_back(v.file);
        Json thumbs = Json::object();
        // Merges into the existing thumbs JSON: other keys are kept, and a non-object "thumbnails"
        // is replaced.
        if (auto old = read_json_value(chip_dir / chip_file::thumbs_json(mpn)); old && old->is_object()) thumbs = *old;
        if (!thumbs.contains("thumbnails") || !thumbs["thumbnails"].is_object()) thumbs["thumbnails"] = Json::object();
        thumbs["renderer"] = "built-in";
        thumbs["thumbnails"]["threeD"] = Json{
            {"inferredSourceUpAxis", up},
            {"bboxMm",
             {{"min", {mesh->bounds.min.x, mesh->bounds.min.y, mesh->bounds.min.z}},
              {"max", {mesh->bounds.max.x, mesh->bounds.max.y, mesh->bounds.max.z}},
              {"size", {size.x, size.y, size.z}}}},
            {"triangles", mesh->triangles.size()},
            {"views", views_json}};
        (void)write_json_file(chip_dir / chip_file::thumbs_json(mpn), thumbs);
        // The count excludes the first file. With no extra axis there are four files, which gives
        // "+3 views".
        run.lines.push_back(fmt::format("OK: 3d → {} (+{} views; {:.2f}×{:.2f}×{:.2f} mm, {} up)", views.front().file,
                                        views.size() - 1, size.x, size.y, size.z, up));
        errors.erase("3d");
      } else {
        report("3d", "", result);
      }
    }
  }

  const fs::path errors_file = chip_dir / ".thumb-errors.json";
  // An empty error object removes the file. ec absorbs the failure when there is nothing to
  // remove.
  if (errors.empty()) fs::remove(errors_file, ec);
  else (void)write_json_file(errors_file, errors);
  // The marker is removed whatever the outcome, so one pending request causes one forced run.
  fs::remove(pending, ec);
  return run;
}

}  // namespace pw::render
