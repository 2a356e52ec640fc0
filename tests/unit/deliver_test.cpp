// Delivery to the EDA tools, with ruvo-desktop and ruvo-lbr played by the
// stand-in program (and, for the table of bridge replies, by a scripted
// runner): every answer object, the bridge calls and the library builds.
#include "deliver/deliver.h"

#include <sstream>

#include <gtest/gtest.h>

#include "core/base64.h"
#include "support/sandbox.h"
#include "support/scripted_runner.h"
#include "support/temp_dir.h"

namespace pw::test {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// Small files whose exact bytes are checked in base64 inside the install calls.
const std::string kSym = "(kicad_symbol_lib (symbol \"ABC\"))\n";
const std::string kMod = "(footprint \"ABC\")\n";

// Rebuilds the exact claudePrompt text the "kicad" target returns, with the chip folder embedded,
// so that whole answers can be compared.
std::string prompt_for(const fs::path& dir) {
  return "I fetched the KiCad CAD for chip \"ABC\" (files in `" + dir.string() +
         "`: ABC.kicad_sym and ABC.kicad_mod). Please install them into my KiCad \"Ruvo\" symbol + footprint "
         "libraries and open the symbol in the KiCad Symbol Editor so I can see it — use the ruvo-desktop KiCad "
         "bridge (`kicad_install_symbol` with openEditor:true, and `kicad_install_footprint`), then confirm they "
         "actually landed.";
}

struct DeliverySandbox {
  Sandbox sb;
  std::ostringstream sink;
  Reporter out{sink};
  // When set, every ruvo-desktop call starts with --target and this value. Each deliver() builds a
  // new BridgeClient, so setting it beforehand takes effect.
  std::optional<std::string> desktop_target;

  OrderedJson deliver(const std::string& target, const std::string& mpn = "ABC") {
    BridgeClient bridge(sb.runner(), out, sink, BridgeSettings{std::nullopt, desktop_target});
    return pw::deliver(bridge, sb.runner(), mpn, sb.chip_dir(mpn), target);
  }
  fs::path chip(const std::string& name) const { return sb.chip_dir("ABC") / name; }
  // ruvo-lbr that writes `content` to the library file and exits with `status`.
  void lbr_writes(const std::string& file, int status = 0, const std::string& content = "<eagle/>") {
    sb.add_standin("ruvo-lbr");
    // "**" matches any arguments after generate, and the file is written whatever the exit status
    // is, so tests can separate the exit code from the output.
    sb.standin_rule(StandinRule("ruvo-lbr").args({"generate", "**"}).write_file(chip(file).string(), content).exit(status));
  }
};

TEST(DeliverKicad, InstallsBothFilesAndConfirms) {
  DeliverySandbox d;
  d.desktop_target = "laptop";
  d.sb.write_chip_file("ABC", "ABC.kicad_sym", kSym);
  d.sb.write_chip_file("ABC", "ABC.kicad_mod", kMod);
  d.sb.add_standin("ruvo-desktop");
  d.sb.standin_rule(desktop_rule("kicad_install_symbol").out(R"({"success":true})"));
  d.sb.standin_rule(desktop_rule("kicad_install_footprint").out(R"({"ok":true,"message":"Footprint installed to library Ruvo"})"));

  auto answer = d.deliver("kicad");
  EXPECT_EQ(to_compact_json(answer),
            to_compact_json(OrderedJson{{"ok", true},
                                        {"target", "KiCad"},
                                        {"claudePrompt", prompt_for(d.sb.chip_dir("ABC"))},
                                        {"delivered", {"symbol", "footprint"}},
                                        {"message", "Delivered symbol + footprint for ABC to KiCad (symbol opened in "
                                                    "the Symbol Editor)."}}));
  // The symbol is sent with openEditor true and the footprint with false, and file contents travel
  // base64-encoded inside each JSON argument.
  EXPECT_EQ(d.sb.standin_calls("ruvo-desktop"),
            (Calls{{"--target", "laptop", "kicad_install_symbol",
                    R"({"fileName":"ABC.kicad_sym","fileContent":")" + base64_encode(kSym) +
                        R"(","symbolName":"ABC","openEditor":true,"timeoutSeconds":60})"},
                   {"--target", "laptop", "kicad_install_footprint",
                    R"({"fileName":"ABC.kicad_mod","fileContent":")" + base64_encode(kMod) +
                        R"(","footprintName":"ABC","openEditor":false,"timeoutSeconds":60})"}}));
}

TEST(DeliverKicad, OnlyTheFootprintIsSentWhenThereIsNoSymbol) {
  DeliverySandbox d;
  d.sb.write_chip_file("ABC", "ABC.kicad_mod", kMod);
  d.sb.add_standin("ruvo-desktop");
  d.sb.standin_rule(desktop_rule("kicad_install_footprint").out(R"({"ok":true,"message":"Footprint installed to library Ruvo"})"));

  auto answer = d.deliver("kicad");
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["delivered"], OrderedJson({"footprint"}));
  EXPECT_EQ(answer["message"], "Delivered footprint for ABC to KiCad (symbol opened in the Symbol Editor).");
  ASSERT_EQ(d.sb.standin_calls("ruvo-desktop").size(), 1u);
  // Index 0 is the command word here, because with no desktop_target there is no --target prefix.
  EXPECT_EQ(d.sb.standin_calls("ruvo-desktop")[0][0], "kicad_install_footprint");
}

// How the two replies are judged: confirmed, unconfirmed or offline.
TEST(DeliverKicad, RepliesAreJudgedConfirmedUnconfirmedOrOffline) {
  struct Case {
    Result<ProcessOutput> symbol, footprint;
    std::string expected;  // the answer without target and prompt
  };
  const std::string offline =
      R"({"ok":false,"offline":true,"message":"Ruvo Desktop isn't connected. Open it on your laptop and retry — or paste the prompt into Claude."})";
  auto unconfirmed = [](const std::string& delivered, const std::string& failed, const std::string& ok,
                        const std::string& not_ok) {
    return R"({"ok":false,"delivered":)" + delivered + R"(,"failed":)" + failed +
           R"(,"message":"KiCad delivery didn't fully confirm (ok: )" + ok + "; unconfirmed: " + not_ok +
           R"(). Paste the prompt into Claude to finish it."})";
  };
  // A bare "ok":true confirms neither file, and success must be the boolean true, not a string.
  // Replies whose text speaks of loading or of the library count as confirmed, and stdout that is
  // not JSON confirms nothing. bridgeConnected false, the listed error texts, a nonzero exit or a
  // failure to run make the answer offline.
  const std::vector<Case> cases = {
      {finished(R"({"ok":true})"), finished(R"({"ok":true})"),
       unconfirmed("[]", R"(["symbol","footprint"])", "none", "symbol+footprint")},
      {finished(R"({"success":true})"), finished(R"({"ok":true})"),
       unconfirmed(R"(["symbol"])", R"(["footprint"])", "symbol", "footprint")},
      {finished(R"({"success":"true"})"), finished(R"({"message":"Added to library Ruvo"})"),
       unconfirmed(R"(["footprint"])", R"(["symbol"])", "footprint", "symbol")},
      {finished(R"({"message":"Symbol LOADED in the Symbol Editor"})"), finished(R"({"note":"installed; library Ruvo"})"),
       R"({"ok":true,"delivered":["symbol","footprint"],"message":"Delivered symbol + footprint for ABC to KiCad (symbol opened in the Symbol Editor)."})"},
      {finished("done, no JSON"), finished(R"({"success":true})"),  // {"ok":true,"raw":…} proves nothing
       unconfirmed(R"(["footprint"])", R"(["symbol"])", "footprint", "symbol")},
      // Offline wins even when the other reply confirmed.
      {finished(R"({"success":true})"), finished(R"({"bridgeConnected":false})"), offline},
      {finished(R"({"error":"KiCad Not Connected"})"), finished(R"({"success":true})"), offline},
      {finished(R"({"success":true})"), finished(R"({"error":"No client for kicad"})"), offline},
      {finished(R"({"success":true})"), finished(R"({"error":"request Timeout"})"), offline},
      {finished("bridge offline", 1), finished(R"({"success":true})"), offline},
      {Error("No such file or directory"), Error("No such file or directory"), offline},
  };
  // The files are written once and shared by every case, since deliver only reads them here.
  TempDir dir;
  dir.write("ABC/ABC.kicad_sym", kSym);
  dir.write("ABC/ABC.kicad_mod", kMod);
  for (const auto& c : cases) {
    // A fresh runner per case keeps the replies scripted by earlier cases from leaking into later
    // ones.
    ScriptedRunner fake;
    fake.on({"ruvo-desktop", "kicad_install_symbol"}, c.symbol);
    fake.on({"ruvo-desktop", "kicad_install_footprint"}, c.footprint);
    std::ostringstream sink;
    Reporter out(sink);
    BridgeClient bridge(fake.runner(), out, sink, BridgeSettings{});
    auto answer = deliver(bridge, fake.runner(), "ABC", dir / "ABC", "kicad");
    EXPECT_EQ(answer["target"], "KiCad");
    EXPECT_EQ(answer["claudePrompt"], prompt_for(dir / "ABC"));
    // Both fields are checked above and then removed, so the rest compares against the short
    // expected JSON.
    answer.erase("target");
    answer.erase("claudePrompt");
    EXPECT_EQ(to_compact_json(answer), c.expected);
  }
}

TEST(DeliverLibrary, AltiumAndOrcadGetADownloadBuiltWithTheBomFlags) {
  DeliverySandbox d;
  d.sb.write_chip_file("ABC", "ABC.kicad_sym", kSym);
  d.sb.write_chip_file("ABC", "ABC.kicad_mod", kMod);
  d.sb.write_chip_file("ABC", "info.json", R"({"manufacturer":"Acme","mpn":"ABC-1"})");
  // stock.json nests the lcsc and mouser numbers but keeps digikey_pn at the top; all three become
  // flags in the build call.
  d.sb.write_chip_file("ABC", "stock.json",
                       R"({"lcsc":{"lcsc_pn":"C123"},"digikey_pn":"DK-9","mouser":{"mouser_pn":"595-ABC"}})");
  d.sb.add_standin("ruvo-lbr");  // writes where --output points (both KiCad files given)
  d.sb.standin_rule(StandinRule("ruvo-lbr").args({"generate", "**"}).write_file("{{arg.9}}", "<eagle/>"));

  auto altium = d.deliver("altium");
  EXPECT_EQ(
      to_compact_json(altium),
      to_compact_json(OrderedJson{
          {"ok", false},
          {"needsBridge", true},
          {"target", "Altium"},
          {"assetUrl", "/asset/ABC/ABC.lbr"},
          {"importHint", "In Altium: File → Import Wizard → \"EAGLE Projects and Designs\" → select this .lbr → it "
                         "generates the .SchLib / .PcbLib / .IntLib."},
          {"exportWorks", true},
          {"contribute", "https://wiki.ruvo.dev/desktop/contribute"},
          {"message", "Built a real EAGLE .lbr for Altium (symbol + footprint, lint-passed). Download it below and "
                      "import it — Altium reads EAGLE libraries natively. A one-click Ruvo Desktop bridge would "
                      "auto-import it; want to build that? Contribute on the wiki."}}));
  // The flags follow a fixed order: symbol, footprint, name and output, then manufacturer, mpn and
  // the mouser, digikey and lcsc numbers.
  EXPECT_EQ(d.sb.standin_calls("ruvo-lbr"),
            (Calls{{"generate", "--sym", d.chip("ABC.kicad_sym").string(), "--fp", d.chip("ABC.kicad_mod").string(),
                    "--name", "ABC", "--output", d.chip("ABC.lbr").string(), "--mfr", "Acme", "--mpn", "ABC-1",
                    "--mouser", "595-ABC", "--digikey", "DK-9", "--lcsc", "C123"}}));

  // The library built a moment ago now stands where an imported one would,
  // so OrCAD's build goes beside it.
  auto orcad = d.deliver("orcad");
  EXPECT_EQ(orcad["target"], "OrCAD");
  EXPECT_EQ(orcad["assetUrl"], "/asset/ABC/ABC.export.lbr");
  EXPECT_EQ(orcad["exportWorks"], false);
  EXPECT_EQ(orcad["importHint"],
            "OrCAD Capture can't import EAGLE .lbr directly (it uses .olb). For now route it through an EAGLE→OrCAD "
            "translator or EDIF; a native OrCAD (.olb) exporter is on the roadmap.");
  EXPECT_EQ(orcad["message"],
            "Built a real EAGLE .lbr for OrCAD (symbol + footprint, lint-passed). Download it below. A native OrCAD "
            "exporter (and an Ruvo Desktop bridge to auto-import) aren't built yet — want OrCAD in the Ruvo "
            "ecosystem? Contribute on the wiki.");
  // Neither library target talks to the desktop; both return a download through assetUrl.
  EXPECT_TRUE(d.sb.standin_calls("ruvo-desktop").empty());
}

TEST(DeliverLibrary, AnImportedLibraryIsKeptAndTheBuildGoesBesideIt) {
  DeliverySandbox d;
  d.sb.write_chip_file("ABC", "ABC.kicad_mod", kMod);
  d.sb.write_chip_file("ABC", "ABC.lbr", "<eagle>from the vendor</eagle>");
  d.lbr_writes("ABC.export.lbr");

  auto answer = d.deliver("altium");
  EXPECT_EQ(answer["assetUrl"], "/asset/ABC/ABC.export.lbr");
  // Index 6 is the --output value because, without a symbol file, the --sym pair is absent from
  // the call.
  EXPECT_EQ(d.sb.standin_calls("ruvo-lbr")[0][6], d.chip("ABC.export.lbr").string());
  // The vendor's library is left byte-for-byte unchanged.
  EXPECT_EQ(slurp(d.chip("ABC.lbr")), "<eagle>from the vendor</eagle>");
}

TEST(DeliverLibrary, TheBuildCountsWhenTheFileIsThere) {
  {  // exit 1 but the library was written: built
    DeliverySandbox d;
    d.sb.write_chip_file("ABC", "ABC.kicad_sym", kSym);
    // The exit code is ignored once the library file exists.
    d.lbr_writes("ABC.lbr", 1);
    EXPECT_EQ(d.deliver("orcad")["assetUrl"], "/asset/ABC/ABC.lbr");
  }
  {  // exit 1 and nothing written; a copy left by an earlier build does not count
    DeliverySandbox d;
    d.sb.write_chip_file("ABC", "ABC.kicad_sym", kSym);
    // The existing ABC.send.lbr is the output path of the "fusion" target, yet the failed build
    // still reports an error with stderr as detail.
    d.sb.write_chip_file("ABC", "ABC.send.lbr", "<eagle>last week</eagle>");
    d.sb.add_standin("ruvo-lbr");
    d.sb.standin_rule(StandinRule("ruvo-lbr").exit(1).err("lint: pin 3 has no name\n"));
    EXPECT_EQ(to_compact_json(d.deliver("fusion")),
              R"({"ok":false,"error":"ruvo-lbr generate failed","detail":"lint: pin 3 has no name\n"})");
  }
  {  // not installed
    DeliverySandbox d;
    d.sb.write_chip_file("ABC", "ABC.kicad_sym", kSym);
    auto answer = d.deliver("altium");
    // The answer holds only ok and error, with no target field.
    EXPECT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"].get<std::string>().rfind("ruvo-lbr not available: ", 0), 0u) << answer["error"];
  }
}

TEST(DeliverFusion, SendsTheLibraryThenOpensItWhereTheLaptopPutIt) {
  struct Case {
    std::string target;
    std::string send_reply;
    std::string opened_path;  // empty: the local path
  };
  // The path to open is the first destinationPaths entry when it is a string; any other reply
  // falls back to the local file.
  const std::vector<Case> cases = {
      {"fusion", R"({"destinationPaths":["C:\\Users\\me\\fusion\\ABC.send.lbr"]})", "C:\\Users\\me\\fusion\\ABC.send.lbr"},
      {"fusion360", R"({"ok":true})", ""},
      {"fusion", R"({"destinationPaths":[7]})", ""},
      {"fusion", "not json", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.send_reply);
    DeliverySandbox d;
    d.desktop_target = "laptop";
    d.sb.write_chip_file("ABC", "ABC.kicad_sym", kSym);
    d.lbr_writes("ABC.send.lbr");
    d.sb.add_standin("ruvo-desktop");
    d.sb.standin_rule(desktop_rule("send_files").out(c.send_reply));
    d.sb.standin_rule(desktop_rule("fusion_open_lbr").out(R"({"ok":true,"message":"opened"})"));

    EXPECT_EQ(to_compact_json(d.deliver(c.target)),
              R"({"ok":true,"target":"Fusion 360","message":"Delivered library (.lbr) to Fusion 360."})");
    const std::string local = d.chip("ABC.send.lbr").string();
    // send_files gets the local path, the targetApp "fusion360" and the folder "fusion" in that
    // key order, then fusion_open_lbr opens the chosen path.
    EXPECT_EQ(d.sb.standin_calls("ruvo-desktop"),
              (Calls{{"--target", "laptop", "send_files",
                      to_compact_json(OrderedJson{{"filePaths", OrderedJson::array({local})},
                                                  {"targetApp", "fusion360"},
                                                  {"destinationFolder", "fusion"}})},
                     {"--target", "laptop", "fusion_open_lbr",
                      to_compact_json(OrderedJson{{"filePath", c.opened_path.empty() ? local : c.opened_path}})}}));
  }
}

TEST(DeliverFusion, ReportsADesktopThatCannotBeReached) {
  {  // replies saying so
    DeliverySandbox d;
    d.sb.write_chip_file("ABC", "ABC.kicad_sym", kSym);
    d.lbr_writes("ABC.send.lbr");
    d.sb.add_standin("ruvo-desktop");
    d.sb.standin_rule(desktop_rule("send_files").out(R"({"ok":true})"));
    // send_files succeeded, yet a bridgeConnected false reply to the open makes the whole answer
    // offline.
    d.sb.standin_rule(desktop_rule("fusion_open_lbr").out(R"({"bridgeConnected":false})"));
    EXPECT_EQ(to_compact_json(d.deliver("fusion")),
              R"({"ok":false,"target":"Fusion 360","offline":true,"message":"File generated, but Ruvo Desktop isn't connected to Fusion 360. Open Ruvo Desktop on your laptop and try again."})");
  }
  {  // ruvo-desktop not installed: Fusion names the start failure, KiCad offers the prompt
    DeliverySandbox d;
    d.sb.write_chip_file("ABC", "ABC.kicad_sym", kSym);
    d.lbr_writes("ABC.send.lbr");
    // No ruvo-desktop program was added here, so every bridge call fails to start.
    auto fusion = d.deliver("fusion");
    EXPECT_EQ(fusion["ok"], false);
    EXPECT_EQ(fusion["target"], "Fusion 360");
    EXPECT_EQ(fusion["offline"], true);
    EXPECT_EQ(fusion["error"].get<std::string>().rfind("ruvo-desktop unreachable: ", 0), 0u) << fusion["error"];

    auto kicad = d.deliver("kicad");
    EXPECT_EQ(to_compact_json(kicad),
              to_compact_json(OrderedJson{{"ok", false},
                                          {"target", "KiCad"},
                                          {"offline", true},
                                          {"claudePrompt", prompt_for(d.sb.chip_dir("ABC"))},
                                          {"message", "Ruvo Desktop isn't connected. Open it on your laptop and retry "
                                                      "— or paste the prompt into Claude."}}));
  }
}

TEST(Deliver, RefusesUnknownTargetsAndChipsWithoutKicadFiles) {
  DeliverySandbox d;
  d.sb.write_chip_file("ABC", "ABC.kicad_sym", kSym);
  d.sb.write_chip_file("NOCAD", "NOCAD.step", "ISO-10303");
  d.sb.write_chip_file("NOCAD", "NOCAD.kicad_mod/keep", "a directory is no footprint");
  // Targets are matched case-sensitively, so "KiCad" and "Fusion" are refused, and so is the empty
  // string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"KiCad", R"({"ok":false,"error":"unknown target KiCad"})"},
      {"Fusion", R"({"ok":false,"error":"unknown target Fusion"})"},
      {"", R"({"ok":false,"error":"unknown target "})"},
  };
  for (const auto& [target, expected] : cases) EXPECT_EQ(to_compact_json(d.deliver(target)), expected);
  EXPECT_EQ(to_compact_json(d.deliver("altium", "NOCAD")), R"({"ok":false,"error":"no KiCad files for NOCAD"})");
  // The chip check runs before the target check, so an unknown target on a chip without files
  // still reports the missing files.
  EXPECT_EQ(to_compact_json(d.deliver("bogus", "NOCAD")), R"({"ok":false,"error":"no KiCad files for NOCAD"})");
  // Neither refusal reaches the desktop.
  EXPECT_TRUE(d.sb.standin_calls("ruvo-desktop").empty());
}


// Without the desktop application the KiCad target writes into this
// machine's library; the answer keeps the target's shape.
TEST(DeliverKicad, WithoutTheDesktopTheChipGoesIntoThePersonalLibrary) {
  DeliverySandbox d;
  d.sb.write_chip_file("ABC", "ABC.kicad_sym",
                       "(kicad_symbol_lib (symbol \"ABC\" (symbol \"ABC_1_1\" (pin input line (at 0 0 0) (length 1) "
                       "(name \"A\") (number \"1\")))))\n");
  d.sb.write_chip_file("ABC", "ABC.kicad_mod", "(footprint \"X\" (pad \"1\" smd rect (at 0 0) (size 1 1) (layers F.Cu)))\n");
  d.sb.write_chip_file("ABC", "ABC.step", "ISO-10303-21;\n");
  const fs::path config = d.sb.root() / "kicad-config", data = d.sb.root() / "data";
  d.sb.write(config / "6.0/sym-lib-table", "(sym_lib_table\n)\n");
  d.sb.write(config / "6.0/fp-lib-table", "(fp_lib_table\n)\n");
  LocalKicad local{KicadPlaces{data, config}, 1000};

  BridgeClient bridge(d.sb.runner(), d.out, d.sink, BridgeSettings{});
  // Passing a LocalKicad sends the "kicad" target into this machine's library instead of through
  // the bridge.
  auto answer = pw::deliver(bridge, d.sb.runner(), "ABC", d.sb.chip_dir("ABC"), "kicad", local);
  EXPECT_EQ(answer.value("ok", false), true) << to_compact_json(answer);
  EXPECT_EQ(answer.value("target", ""), "KiCad");
  // The .step file adds the 3D model entry.
  EXPECT_EQ(to_compact_json(answer["delivered"]), R"(["symbol","footprint","3D model"])");
  EXPECT_EQ(answer.value("message", ""),
            "Delivered symbol + footprint + 3D model for ABC to the KiCad library \"Ruvo\" in " + data.string() +
                " as Ruvo:ABC (registered for KiCad 6.0; restart KiCad (or reopen its library manager) to see it).");
  EXPECT_TRUE(fs::exists(data / "Ruvo.pretty/ABC.kicad_mod"));
  EXPECT_TRUE(d.sb.standin_calls("ruvo-desktop").empty());

  // A refusal is an answer too.
  d.sb.write_chip_file("ABC", "ABC.kicad_mod", "(footprint \"X\" (pad \"2\" smd rect (at 0 0) (size 1 1) (layers F.Cu)))\n");
  answer = pw::deliver(bridge, d.sb.runner(), "ABC", d.sb.chip_dir("ABC"), "kicad", local);
  EXPECT_EQ(answer.value("ok", true), false);
  EXPECT_NE(answer.value("error", "").find("pins and the footprint's pads disagree"), std::string::npos)
      << to_compact_json(answer);
}

}  // namespace
}  // namespace pw::test
