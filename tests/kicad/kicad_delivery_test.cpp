// Delivery checked by the real client: Debian's KiCad 6, through its own
// Python module, loads every delivered footprint through the library table
// the program wrote, expands each 3D model path with its own variable
// expansion, and resolves every delivered symbol's Footprint field. The
// chips are made of KiCad's own libraries: a derived symbol (LM358 over
// LM2904, three units), and a footprint whose vendor model path pointed into
// another vendor's folder on another machine.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/text.h"
#include "kicad/sexpr_text.h"
#include "support/sandbox.h"
#include "test_paths.h"

namespace pw::test {
namespace {

const fs::path kKicadShare = "/usr/share/kicad";
const fs::path kPython = "/usr/bin/python3";

// The named symbols of one of KiCad's libraries, as a chip's symbol file.
std::string symbols_from(const std::string& library, const std::vector<std::string>& names) {
  auto text = read_file(kKicadShare / "symbols" / (library + ".kicad_sym"));
  if (!text) return "";
  auto outline = kicad::outline_sexpr(*text);
  if (!outline) return "";
  std::string out = "(kicad_symbol_lib (version 20211014) (generator kicad_symbol_editor)\n";
  for (const auto& item : outline->items)
    if (item.head == "symbol" && std::find(names.begin(), names.end(), item.name) != names.end())
      out += "  " + text->substr(item.begin, item.end - item.begin) + "\n";
  return out + ")\n";
}

std::string footprint_from(const std::string& library, const std::string& name) {
  return read_file(kKicadShare / "footprints" / (library + ".pretty") / (name + ".kicad_mod")).value_or("");
}

struct KicadSandbox {
  Sandbox sb;
  KicadSandbox() {
    const std::string step = read_file(fs::path(PARTWELL_SOURCE_DIR) / "demo/library/LM358DR/LM358DR.step").value_or("");
    sb.write_chip_file("LM358DR", "LM358DR.kicad_sym", symbols_from("Amplifier_Operational", {"LM2904", "LM358"}));
    sb.write_chip_file("LM358DR", "LM358DR.kicad_mod", footprint_from("Package_SO", "SOIC-8_3.9x4.9mm_P1.27mm"));
    sb.write_chip_file("LM358DR", "LM358DR.step", step);
    // The regulator's footprint came with a model path on the vendor's own
    // machine, in another vendor's folder, placed by the vendor.
    std::string sot223 = footprint_from("Package_TO_SOT_SMD", "SOT-223-3_TabPin2");
    sot223 = replace_all(sot223, "${KICAD6_3DMODEL_DIR}/Package_TO_SOT_SMD.3dshapes/SOT-223.wrl",
                         "C:/Users/someone/Downloads/OtherVendor/3D/SOT223_3.stp");
    sot223 = replace_all(sot223, "(offset (xyz 0 0 0))", "(offset (xyz 0 0 0.25))");
    sot223 = replace_all(sot223, "(rotate (xyz 0 0 0))", "(rotate (xyz 0 0 90))");
    sb.write_chip_file("AMS1117-3.3", "AMS1117-3.3.kicad_sym", symbols_from("Regulator_Linear", {"AP1117-15", "AMS1117-3.3"}));
    sb.write_chip_file("AMS1117-3.3", "AMS1117-3.3.kicad_mod", sot223);
    sb.write_chip_file("AMS1117-3.3", "AMS1117-3.3.step", step);
  }
  fs::path personal() const { return sb.home() / ".local/share/ruvo-partwell/kicad"; }
  // KiCad 6 after its first run: the global tables it copies from its template.
  void kicad_has_run() const {
    for (const char* table : {"sym-lib-table", "fp-lib-table"})
      sb.write(sb.home() / ".config/kicad/6.0" / table, read_file(kKicadShare / "template" / table).value_or(""));
  }

  // KiCad's own view of the library, as kicad_check.py reports it.
  Json kicad_view(const std::vector<std::string>& args) {
    // KiCad's own libraries are found through the variable KiCad sets for them.
    sb.set_env("KICAD6_FOOTPRINT_DIR", (kKicadShare / "footprints").string());
    std::vector<std::string> argv{kPython.string(), std::string(PARTWELL_SOURCE_DIR) + "/tests/kicad/kicad_check.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto ran = sb.runner()(argv);
    EXPECT_TRUE(ran && ran->success()) << (ran ? ran->out + ran->err : ran.error().message());
    if (!ran || !ran->success()) return Json::object();
    // KiCad prints its own notes before the report; the report is the last line.
    auto lines = ran->out;
    auto start = lines.rfind("\n{");
    return Json::parse(start == std::string::npos ? lines : lines.substr(start + 1));
  }
};

void expect_loaded(const Json& footprint, int pads, const fs::path& model, std::vector<double> offset,
                   std::vector<double> rotate) {
  SCOPED_TRACE(footprint.dump());
  ASSERT_TRUE(footprint.value("loaded", false));
  EXPECT_EQ(footprint.value("pads", 0), pads);
  ASSERT_EQ(footprint["models"].size(), 1u);
  const Json& m = footprint["models"][0];
  EXPECT_EQ(m.value("expanded", ""), model.string());
  EXPECT_TRUE(m.value("exists", false));
  EXPECT_TRUE(m.value("step", false));
  EXPECT_EQ(m["offset"].get<std::vector<double>>(), offset);
  EXPECT_EQ(m["rotate"].get<std::vector<double>>(), rotate);
  EXPECT_EQ(m["scale"].get<std::vector<double>>(), (std::vector<double>{1, 1, 1}));
}

TEST(RealKicad, ThePersonalLibraryLoadsInKicadThroughTheGlobalTable) {
  KicadSandbox k;
  k.kicad_has_run();
  auto run = k.sb.run({"deliver", "LM358DR", "AMS1117-3.3"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

  Json view = k.kicad_view({"--fp-table", (k.sb.home() / ".config/kicad/6.0/fp-lib-table").string(), "--symbols",
                            (k.personal() / "Ruvo.kicad_sym").string(), "Ruvo:LM358DR", "Ruvo:AMS1117-3.3",
                            // One of KiCad's own, through the same table: it still loads.
                            "Package_SO:SOIC-8_3.9x4.9mm_P1.27mm"});
  ASSERT_EQ(view["footprints"].size(), 3u);
  expect_loaded(view["footprints"][0], 8, k.personal() / "Ruvo.3dshapes/LM358DR.step", {0, 0, 0}, {0, 0, 0});
  expect_loaded(view["footprints"][1], 4, k.personal() / "Ruvo.3dshapes/AMS1117-3.3.step", {0, 0, 0.25}, {0, 0, 90});
  EXPECT_TRUE(view["footprints"][2].value("loaded", false)) << view["footprints"][2].dump();
  EXPECT_EQ(view["footprints"][0].value("name", ""), "LM358DR");

  ASSERT_EQ(view["symbol_footprints"].size(), 2u);
  for (const Json& field : view["symbol_footprints"]) EXPECT_TRUE(field.value("loaded", false)) << field.dump();
}

TEST(RealKicad, TheProjectLibraryLoadsInKicadThroughTheProjectsTable) {
  KicadSandbox k;
  fs::path board = k.sb.root() / "my board";
  k.sb.write(board / "my board.kicad_pro", "{}\n");
  k.sb.write(board / "my board.kicad_pcb", "(kicad_pcb (version 20211014) (generator pcbnew))\n");
  auto run = k.sb.run({"deliver", "LM358DR", "AMS1117-3.3", "--kicad-project", board.string(), "--lib-name", "Parts"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

  // The board's folder moves with its parts: KiCad finds them through ${KIPRJMOD} wherever it lies.
  fs::path moved = k.sb.root() / "moved board";
  fs::rename(board, moved);
  Json view = k.kicad_view({"--fp-table", (moved / "fp-lib-table").string(), "--board",
                            (moved / "my board.kicad_pcb").string(), "--symbols",
                            (moved / "lib/Parts/Parts.kicad_sym").string(), "Parts:LM358DR", "Parts:AMS1117-3.3"});
  ASSERT_EQ(view["footprints"].size(), 2u);
  expect_loaded(view["footprints"][0], 8, moved / "lib/Parts/Parts.3dshapes/LM358DR.step", {0, 0, 0}, {0, 0, 0});
  expect_loaded(view["footprints"][1], 4, moved / "lib/Parts/Parts.3dshapes/AMS1117-3.3.step", {0, 0, 0.25},
                {0, 0, 90});
  ASSERT_EQ(view["symbol_footprints"].size(), 2u);
  for (const Json& field : view["symbol_footprints"]) EXPECT_TRUE(field.value("loaded", false)) << field.dump();
}

}  // namespace
}  // namespace pw::test
