// What one chip costs to deliver into a personal KiCad library that already
// holds 1,000 symbols, against the same delivery into an empty one (goal: at
// most 3×). The full library is real: the first 1,000 standalone symbols of
// Debian's KiCad libraries. The chip is LM358DR made of KiCad's own LM358
// (derived from LM2904) and SOIC-8, with the demo's STEP model.
//
//   deliver_benchmark --program PATH [--source DIR] [--runs N]
//
// Measured twice: the delivery itself in this process (prepare and write,
// CPU time), and `ruvo-partwell deliver LM358DR` as a whole process (wall).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/process.h"
#include "deliver/kicad_library_delivery.h"
#include "kicad/sexpr_text.h"

namespace fs = std::filesystem;

namespace {

// Sorts a copy and takes index size/2, so an even count gives the upper middle value. An empty
// series gives 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// CPU time of the whole process, all threads included, in milliseconds: 1 s and 500000 ns give
// 1000.5 ms. Only differences between two readings are used.
double cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Milliseconds since the steady clock's own epoch. The value means something only as a difference.
double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Standalone symbols of Debian's libraries, as items of one library file.
std::string thousand_symbols(std::size_t* count) {
  // The files are sorted so that every run picks the same symbols in the same order.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator("/usr/share/kicad/symbols"))
    if (e.path().extension() == ".kicad_sym") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::string out = "(kicad_symbol_lib (version 20211014) (generator kicad_symbol_editor)\n";
  *count = 0;
  for (const auto& file : files) {
    auto text = pw::read_file(file);
    // An unreadable file becomes an error result, so it is skipped in the same way as one that
    // fails to parse.
    auto outline = text ? pw::kicad::outline_sexpr(*text) : pw::Result<pw::kicad::Outline>(pw::Error("unreadable"));
    if (!outline) continue;
    for (const auto& item : outline->items) {
      // Once 1000 symbols are taken, this break leaves only the inner loop. Each remaining file is
      // still read and outlined, but it adds nothing.
      if (*count == 1000) break;
      // item.begin and item.end are byte offsets into text, so the symbol is copied verbatim.
      std::string_view symbol(text->data() + item.begin, item.end - item.begin);
      // Keeps only standalone symbols: items headed "symbol" whose text holds no "(extends ".
      if (item.head != "symbol" || symbol.find("(extends ") != std::string_view::npos) continue;
      out += "  ";
      out += symbol;
      out += "\n";
      ++*count;
    }
  }
  return out + ")\n";
}

// Builds a new library text from the named items of another library, each copied verbatim. A
// missing or unreadable file gives an empty library.
std::string symbols_from(const fs::path& library, const std::vector<std::string>& names) {
  auto text = pw::read_file(library).value_or("");
  auto outline = pw::kicad::outline_sexpr(text);
  std::string out = "(kicad_symbol_lib (version 20211014) (generator kicad_symbol_editor)\n";
  if (outline)
    for (const auto& item : outline->items)
      if (std::find(names.begin(), names.end(), item.name) != names.end())
        out += "  " + text.substr(item.begin, item.end - item.begin) + "\n";
  return out + ")\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string program;
  // The default source folder is two levels above this file's compiled-in path.
  fs::path source = fs::path(__FILE__).parent_path().parent_path();
  unsigned runs = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--program") program = fs::absolute(argv[i + 1]).string();
    if (flag == "--source") source = argv[i + 1];
    if (flag == "--runs") runs = static_cast<unsigned>(std::stoul(argv[i + 1]));
  }
  if (program.empty()) {
    std::cerr << "usage: deliver_benchmark --program PATH [--source DIR] [--runs N]\n";
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "pw-deliver-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  // The chip folder holds the symbol, footprint and STEP files that deliver reads.
  const fs::path root = pattern, home = root / "home", lib = root / "lib", chip = lib / "LM358DR";
  fs::create_directories(chip);
  // The template library tables are copied into a KiCad 6.0 config folder under the scratch home.
  // HOME is set to that home below.
  fs::create_directories(home / ".config/kicad/6.0");
  for (const char* table : {"sym-lib-table", "fp-lib-table"})
    fs::copy_file(fs::path("/usr/share/kicad/template") / table, home / ".config/kicad/6.0" / table);
  (void)pw::write_file_atomic(chip / "LM358DR.kicad_sym",
                              symbols_from("/usr/share/kicad/symbols/Amplifier_Operational.kicad_sym", {"LM2904", "LM358"}));
  fs::copy_file("/usr/share/kicad/footprints/Package_SO.pretty/SOIC-8_3.9x4.9mm_P1.27mm.kicad_mod", chip / "LM358DR.kicad_mod");
  fs::copy_file(source / "demo/library/LM358DR/LM358DR.step", chip / "LM358DR.step");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("PARTWELL_LIB", lib.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("KICAD_CONFIG_HOME");

  // The full library text is built once here, and every filled reset writes this same text.
  std::size_t count = 0;
  const std::string full = thousand_symbols(&count);
  // Places are resolved after the environment is changed, so they follow the scratch home.
  auto places = pw::KicadPlaces::from_environment();
  if (!places) return 1;
  const fs::path personal = places->personal_library;

  // Before each run: an empty library, or the full one.
  auto reset = [&](bool filled) {
    // Each run starts from the same state. The empty case leaves the personal folder absent; the
    // filled case recreates it holding only Ruvo.kicad_sym.
    fs::remove_all(personal);
    if (filled) {
      fs::create_directories(personal);
      (void)pw::write_file_atomic(personal / "Ruvo.kicad_sym", full);
    }
  };
  auto in_process = [&](bool filled) {
    std::vector<double> cpu;
    for (unsigned i = 0; i < runs; ++i) {
      reset(filled);
      // The CPU time covers choosing the destination, preparing the chip and writing the delivery,
      // but not the reset.
      double start = cpu_ms();
      auto destination = pw::personal_destination(*places, "Ruvo");
      auto prepared = pw::prepare_chip(chip, "LM358DR", destination, false);
      // A failed prepare carries its error into written, so one check covers both steps.
      auto written = prepared ? pw::write_kicad_delivery({*prepared}, destination, 1)
                              : pw::Result<pw::DeliveryOutcome>(prepared.error());
      if (!written) {
        std::cerr << written.error().message() << "\n";
        std::exit(1);
      }
      cpu.push_back(cpu_ms() - start);
    }
    return median(cpu);
  };
  auto whole = [&](bool filled) {
    std::vector<double> wall;
    for (unsigned i = 0; i < runs; ++i) {
      reset(filled);
      double start = wall_ms();
      // This measures the whole process: start-up, delivery and exit, as wall time.
      auto r = pw::run_captured({program, "deliver", "LM358DR"});
      if (!r || !r->success()) {
        std::cerr << "deliver failed: " << (r ? r->out + r->err : r.error().message()) << "\n";
        std::exit(1);
      }
      wall.push_back(wall_ms() - start);
    }
    return median(wall);
  };

  // All in-process runs come first, the empty series before the full one. The whole-process series
  // follow in the same order.
  const double empty_cpu = in_process(false), full_cpu = in_process(true);
  const double empty_wall = whole(false), full_wall = whole(true);
  fmt::print("deliver benchmark ({} runs each, medians; the full library holds {} symbols, {:.1f} MB)\n", runs, count,
             full.size() / 1e6);
  // The ratio is full over empty: for example, 2.0 ms empty and 5.0 ms full print 2.50, within the
  // goal of 3.
  fmt::print("  delivery in-process, CPU: empty {:7.2f} ms   full {:7.2f} ms   ratio {:.2f} (goal ≤ 3)\n", empty_cpu,
             full_cpu, full_cpu / empty_cpu);
  fmt::print("  `deliver LM358DR`, wall:  empty {:7.2f} ms   full {:7.2f} ms   ratio {:.2f} (goal ≤ 3)\n", empty_wall,
             full_wall, full_wall / empty_wall);
  // This overload throws if the scratch tree cannot be removed.
  fs::remove_all(root);
  return 0;
}
