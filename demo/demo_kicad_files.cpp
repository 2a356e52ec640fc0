// Writes the demo chip's KiCad files from the KiCad libraries Debian ships:
// the LM358 symbol of KiCad's own library (flattened out of the LM2904 it
// extends, named after the part) and KiCad's SOIC-8 footprint. `make run`
// runs it on its copy of the demo library, so the first chip a new user sees
// is a consistent one. Files already up to date are left alone.
//
//   demo_kicad_files <KiCad's share folder> <the LM358DR chip folder>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "deliver/kicad_export.h"
#include "kicad/sexpr.h"
#include "kicad/sexpr_text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMpn = "LM358DR";
constexpr const char* kFootprint = "SOIC-8_3.9x4.9mm_P1.27mm";

int fail(const std::string& what) {
  std::fprintf(stderr, "demo_kicad_files: %s\n", what.c_str());
  return 1;
}

// Writes when the content differs, so the pictures drawn from the file stay current.
bool write_if_changed(const fs::path& file, const std::string& content) {
  if (pw::read_file(file) == content) return true;
  return static_cast<bool>(pw::write_file_atomic(file, content));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: demo_kicad_files <KiCad share folder> <chip folder>");
  const fs::path share = argv[1], chip = argv[2];

  auto opamps = pw::read_file_or_error(share / "symbols/Amplifier_Operational.kicad_sym");
  if (!opamps) return fail(opamps.error().message());
  auto library = pw::kicad::parse_sexpr(*opamps);
  if (!library) return fail(library.error().message());
  const pw::kicad::Node* lm358 = pw::find_symbol(*library, "LM358");
  if (!lm358) return fail("KiCad's library has no LM358");
  auto symbol = pw::standalone_symbol(*library, *lm358, kMpn);
  if (!symbol) return fail(symbol.error().message());
  pw::set_symbol_field(*symbol, "Value", kMpn);
  pw::set_symbol_field(*symbol, "Footprint", std::string("Package_SO:") + kFootprint);
  std::string sym = "(kicad_symbol_lib (version " + std::to_string(pw::format_version(*library)) +
                    ") (generator kicad_symbol_editor)\n  " + pw::kicad::write_sexpr(*symbol, 1) + "\n)\n";

  auto footprint = pw::read_file_or_error(share / "footprints/Package_SO.pretty" / (std::string(kFootprint) + ".kicad_mod"));
  if (!footprint) return fail(footprint.error().message());

  if (!write_if_changed(chip / (std::string(kMpn) + ".kicad_sym"), sym) ||
      !write_if_changed(chip / (std::string(kMpn) + ".kicad_mod"), *footprint))
    return fail("could not write into " + chip.string());
  return 0;
}
