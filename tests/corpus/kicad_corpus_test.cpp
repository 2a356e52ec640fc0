// Debian's KiCad libraries, parsed and rendered in full: tens of thousands of
// symbols and footprints that nobody here wrote. Any file that fails is named
// with its reason, and the counts and rates are printed for the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/file_io.h"
#include "kicad/footprint.h"
#include "kicad/symbol_library.h"
#include "builtin/render/footprint_svg.h"
#include "builtin/render/symbol_svg.h"

namespace fs = std::filesystem;

namespace {

// The folders the symbol and footprint packages install to; each test asserts its folder exists
// before scanning.
const fs::path kSymbols = "/usr/share/kicad/symbols";
const fs::path kFootprints = "/usr/share/kicad/footprints";

// Walks the folder recursively for regular files with the given extension. An error opening or
// advancing the walk ends it with what was found so far. The sort keeps the failure list in a
// stable order.
std::vector<fs::path> files_with_extension(const fs::path& root, const std::string& ext) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ext) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

// Counts for one corpus run. items is one per symbol, or one per footprint file, and rendered
// counts the items whose SVG has a closing tag.
struct Tally {
  std::size_t files = 0, parsed = 0, items = 0, rendered = 0;
  std::vector<std::string> failures;
  double seconds = 0;

  // The percentage and time per file are guarded against zero counts. For example, 3 rendered of 4
  // items prints 75.00%.
  void report(const char* what) const {
    std::cout << fmt::format("{}: {} files, {} parsed, {} items, {} rendered ({:.2f}%), {} failures, {:.1f} s ({:.2f} ms/file)\n",
                             what, files, parsed, items, rendered, items ? 100.0 * rendered / items : 0.0,
                             failures.size(), seconds, files ? 1000 * seconds / files : 0.0);
    for (const auto& f : failures) std::cout << "  FAILED " << f << "\n";
  }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(KicadCorpus, EverySymbolLibraryParsesAndEverySymbolRenders) {
  ASSERT_TRUE(fs::is_directory(kSymbols)) << kSymbols << " is missing: install kicad-symbols (`make deps`)";
  auto files = files_with_extension(kSymbols, ".kicad_sym");
  ASSERT_GT(files.size(), 100u);
  Tally t;
  auto start = std::chrono::steady_clock::now();
  for (const auto& file : files) {
    ++t.files;
    auto lib = pw::kicad::read_symbol_library(file);
    if (!lib) {
      // The first listed cause is preferred over the general message, since it tends to name the
      // exact problem.
      t.failures.push_back(fmt::format("{}: {}", file.filename().string(), lib.error().causes().empty()
                                                                             ? lib.error().message()
                                                                             : lib.error().causes().front()));
      continue;
    }
    ++t.parsed;
    for (const auto& symbol : lib->symbols) {
      ++t.items;
      auto svg = pw::render::render_symbol_svg(symbol);
      // An SVG without its closing tag counts as a failure, marked "incomplete SVG".
      if (svg && svg->find("</svg>") != std::string::npos) ++t.rendered;
      else t.failures.push_back(fmt::format("{} {}: {}", file.filename().string(), symbol.name,
                                            svg ? "incomplete SVG" : svg.error().message()));
    }
  }
  t.seconds = seconds_since(start);
  t.report("symbols");
  // Every library must parse, and more than 10000 symbols must have been seen, so a half-installed
  // package fails the test.
  EXPECT_EQ(t.parsed, t.files);
  EXPECT_GT(t.items, 10000u);
  EXPECT_TRUE(t.failures.empty()) << t.failures.size() << " failures (listed above)";
}

TEST(KicadCorpus, EveryFootprintParsesAndRenders) {
  ASSERT_TRUE(fs::is_directory(kFootprints)) << kFootprints << " is missing: install kicad-footprints (`make deps`)";
  auto files = files_with_extension(kFootprints, ".kicad_mod");
  ASSERT_GT(files.size(), 5000u);
  Tally t;
  std::size_t pads = 0;
  auto start = std::chrono::steady_clock::now();
  for (const auto& file : files) {
    ++t.files;
    // Each footprint file holds one item, so items rises with files, even for files that fail to
    // parse.
    ++t.items;
    auto fp = pw::kicad::read_footprint(file);
    if (!fp) {
      t.failures.push_back(fmt::format("{}: {}", file.filename().string(), fp.error().causes().empty()
                                                                             ? fp.error().message()
                                                                             : fp.error().causes().front()));
      continue;
    }
    ++t.parsed;
    // The pad total is kept only for the printed report and is not checked.
    pads += fp->pads.size();
    auto svg = pw::render::render_footprint_svg(*fp);
    if (svg && svg->find("</svg>") != std::string::npos) ++t.rendered;
    else t.failures.push_back(fmt::format("{}: {}", file.filename().string(), svg ? "incomplete SVG" : svg.error().message()));
  }
  t.seconds = seconds_since(start);
  t.report("footprints");
  std::cout << pads << " pads\n";
  EXPECT_EQ(t.parsed, t.files);
  EXPECT_TRUE(t.failures.empty()) << t.failures.size() << " failures (listed above)";
}
