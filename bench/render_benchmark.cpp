// Speed of the built-in renders:
//   - symbol and footprint SVG of every file of Debian's KiCad libraries
//     (read + parse + render, per-file median and total);
//   - STEP read + mesh + the four card views of a made-up package model
//     (median per chip over several runs);
//   - the built-in thumbnails of every chip of a library (total and per chip),
//     when --library is given.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kicad/footprint.h"
#include "kicad/symbol_library.h"
#include "builtin/render/chip_thumbnails.h"
#include "builtin/render/footprint_svg.h"
#include "builtin/render/mesh_png.h"
#include "builtin/render/step_mesh.h"
#include "builtin/render/symbol_svg.h"
#include "support/step_fixtures.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed time on the steady clock in milliseconds as a double, so a file that takes well under
// one millisecond still gets a non-zero figure.
double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Takes the vector by value so it sorts a copy. With an even count it returns the upper middle
// value, e.g. {4, 1, 3, 2} sorts to {1, 2, 3, 4} and index 2 gives 3. An empty series gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::vector<fs::path> files(const fs::path& root, const std::string& ext) {
  std::vector<fs::path> out;
  std::error_code ec;
  // The error-code overloads mean a missing root yields an empty list instead of throwing. An
  // error partway through the walk stops it, keeping the paths already found.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->path().extension() == ext) out.push_back(it->path());
  return out;
}

void kicad_corpus() {
  std::vector<double> sym_ms, fp_ms;
  auto start = Clock::now();
  // The file list is built after `start` is taken, so the total includes the directory walk as
  // well as every file's read, parse and render.
  for (const auto& f : files("/usr/share/kicad/symbols", ".kicad_sym")) {
    auto t = Clock::now();
    // A library that fails to read renders nothing, but its time is still recorded, so failures
    // count toward the median and the file count.
    if (auto lib = pw::kicad::read_symbol_library(f))
      for (const auto& s : lib->symbols) (void)pw::render::render_symbol_svg(s);
    sym_ms.push_back(ms_since(t));
  }
  double sym_total = ms_since(start);
  start = Clock::now();
  // Each `.kicad_mod` file holds one footprint, so the per-file figure is per footprint.
  for (const auto& f : files("/usr/share/kicad/footprints", ".kicad_mod")) {
    auto t = Clock::now();
    if (auto fp = pw::kicad::read_footprint(f)) (void)pw::render::render_footprint_svg(*fp);
    fp_ms.push_back(ms_since(t));
  }
  double fp_total = ms_since(start);
  std::cout << fmt::format("kicad symbols:    {} library files, median {:.2f} ms/file, total {:.1f} s\n", sym_ms.size(),
                           median(sym_ms), sym_total / 1000);
  std::cout << fmt::format("kicad footprints: {} files, median {:.3f} ms/file, total {:.1f} s\n", fp_ms.size(),
                           median(fp_ms), fp_total / 1000);
}

void step_views(const fs::path& scratch) {
  fs::create_directories(scratch);
  fs::path step = scratch / "DFN8.step";
  // The fixture file is written once, outside the timing. Each of the 10 runs then repeats the
  // whole read, mesh and view rendering.
  pw::test::write_step_blocks(step, pw::test::dfn_blocks());
  std::vector<double> runs;
  for (int i = 0; i < 10; ++i) {
    auto t = Clock::now();
    auto mesh = pw::render::read_step_mesh(step);
    // A failed read prints its error and returns before any median is printed.
    if (!mesh) {
      std::cout << "STEP read failed: " << mesh.error().message() << "\n";
      return;
    }
    for (const auto& v : pw::render::chip_view_files("DFN8", ""))
      (void)pw::render::write_mesh_png(*mesh, {v.up, v.width, v.height}, scratch / v.file);
    runs.push_back(ms_since(t));
  }
  std::cout << fmt::format("STEP read + mesh + 4 views (DFN fixture): median {:.0f} ms per chip over {} runs\n",
                           median(runs), runs.size());
}

void library_thumbnails(const fs::path& library) {
  std::vector<double> per_chip;
  std::size_t failed = 0;
  auto start = Clock::now();
  // Every subfolder is taken as a chip, with its folder name as the MPN. This iterator throws if
  // the library folder cannot be opened.
  for (const auto& entry : fs::directory_iterator(library)) {
    if (!entry.is_directory()) continue;
    std::string mpn = entry.path().filename().string();
    auto t = Clock::now();
    pw::render::ThumbnailRequest request;
    request.force = true;
    auto run = pw::render::render_chip_thumbnails(entry.path(), mpn, request);
    per_chip.push_back(ms_since(t));
    // A failed chip's time stays in the median; only the count of failures is reported separately.
    if (run.failed) ++failed;
  }
  std::cout << fmt::format("thumbnails of {} chips: total {:.1f} s, median {:.1f} ms per chip ({} chips with some error)\n",
                           per_chip.size(), ms_since(start) / 1000, median(per_chip), failed);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path library;
  // Only `--library` is recognised and other arguments are skipped. A later `--library` overrides
  // an earlier one, and a trailing `--library` with no value is ignored.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--library") == 0) library = argv[i + 1];
  kicad_corpus();
  step_views(fs::temp_directory_path() / "partwell-render-bench");
  if (!library.empty()) library_thumbnails(library);
  return 0;
}
