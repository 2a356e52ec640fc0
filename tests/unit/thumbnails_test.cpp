// Thumbnails: what the renderer's lines mean, the preview renders beside it,
// library runs and the one-line report after an import.
#include "thumbnails/thumbnails.h"

#include <sstream>

#include <gtest/gtest.h>

#include "support/scripted_runner.h"
#include "support/temp_dir.h"

namespace pw::test {
namespace {

namespace fs = std::filesystem;

ProcessOutput ended_by_signal() {
  ProcessOutput o;
  o.exit_code = -1;
  o.signal = 9;
  return o;
}

TEST(Thumbnails, RendererLinesAndExitStatus) {
  struct Case {
    std::string name;
    ProcessOutput answer;
    std::vector<std::string> generated;
    std::vector<RenderError> errors;
  };
  ProcessOutput timed_out = finished("OK: sym → A-symbol.svg\n", -1);
  timed_out.timed_out = true;
  const std::vector<Case> cases = {
      {"colour escape before OK", finished("\x1b[32mOK: \x1b[0msym → ABC-symbol.svg\n"), {"symbol"}, {}},
      {"arrow without blank", finished("OK: sym→ABC-symbol.svg\n"), {"symbol"}, {}},
      {"tab separator", finished("OK: 3d\tiso\n"), {"chip3d"}, {}},
      {"no separator after the kind", finished("OK: symbol\n"), {}, {}},
      {"leading blanks", finished("  OK: sym x\n"), {}, {}},
      {"duplicates and order", finished("OK: fp a\r\nOK: fp b\nOK: sym c\nOK: 3d d\n"),
       {"chip3d", "footprint", "symbol"}, {}},
      {"error kinds, stdout then stderr",
       finished("ERROR: 3d no STEP file  \n", 1, "ERROR: timeout\nERROR: fp bad pad\n"),
       {},
       {{"chip3d", "3d no STEP file"}, {"render", "timeout"}, {"footprint", "fp bad pad"}}},
      {"failed exit without an ERROR line", finished("", 2, "  boom\n"), {}, {{"setup", "glyphcast exited Some(2): boom"}}},
      {"ended by a signal", ended_by_signal(), {}, {{"setup", "glyphcast was killed by SIGKILL (Killed): "}}},
      {"failed exit with ERROR lines adds nothing", finished("ERROR: sym x\n", 3, "boom"), {}, {{"symbol", "sym x"}}},
      {"hung renderer", timed_out, {"symbol"},
       {{"setup", "glyphcast did not finish within 10 minutes and was stopped"}}},
  };
  for (const auto& c : cases) {
    TempDir lib;
    fs::create_directories(lib / "ABC");
    ScriptedRunner runner;
    runner.on({"ruvo-glyphcast", "once", "ABC"}, c.answer);
    auto result = render_chip({runner.runner()}, lib.path(), "ABC", false);
    ASSERT_TRUE(result.ok()) << c.name;
    EXPECT_EQ(result->mpn, "ABC");
    EXPECT_EQ(result->generated, c.generated) << c.name;
    EXPECT_EQ(result->errors, c.errors) << c.name;
    EXPECT_TRUE(result->skipped.empty());
  }
}

TEST(Thumbnails, ChipLines) {
  RenderResult r{"ABC", {"chip3d", "symbol"}, {}, {{"footprint", "fp no pads"}}};
  EXPECT_EQ(render_result_lines(r),
            "  ABC                      +chip3d +symbol !footprint\n"
            "    ERR footprint: fp no pads\n");
  RenderResult long_name{std::string(30, 'X'), {}, {}, {}};
  EXPECT_EQ(render_result_lines(long_name), "  " + std::string(30, 'X') + " \n");
}

TEST(Thumbnails, MissingChipAndMissingRenderer) {
  TempDir lib;
  ScriptedRunner runner;
  auto missing = render_chip({runner.runner()}, lib.path(), "NOPE", true);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "library/NOPE/ does not exist");
  EXPECT_FALSE(fs::exists(lib / "NOPE"));

  fs::create_directories(lib / "ABC");
  runner.on({"ruvo-glyphcast"}, Error("No such file or directory"));
  auto absent = render_chip({runner.runner()}, lib.path(), "ABC", true);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().message(), "running glyphcast once — install with `glyphcast install`");
  EXPECT_TRUE(fs::exists(lib / "ABC/.thumb-pending"));  // the marker goes down before the renderer runs
}

std::vector<std::vector<std::string>> side_calls(const ScriptedRunner& runner) {
  std::vector<std::vector<std::string>> calls;
  for (const auto& call : runner.calls())
    if (call.front() != "ruvo-glyphcast") calls.push_back(call);
  return calls;
}

TEST(Thumbnails, SideRendersRunAlwaysOrOnlyWhileMissing) {
  TempDir lib;
  const fs::path d = lib / "ABC";
  for (const char* name : {"ABC.kicad_sym", "ABC.alt.kicad_sym", "ABC.a.b.kicad_sym", "ABC..kicad_sym",
                           "ABC.kicad_mod", "ABC.snap.kicad_mod", "ABC-symbol.extracted.json",
                           "ABC-footprint.extracted.json", "ABC.lbr", "ABC-symbol.fusion.svg", "ABC.SchLib",
                           "ABC.PcbLib", "OTHER.x.kicad_sym"})
    lib.write(fs::path("ABC") / name, "x");
  fs::create_directories(d / "ABC.dir.kicad_sym");  // a folder: nothing to draw

  ScriptedRunner runner;
  runner.on({"ruvo-glyphcast"}, finished(""));
  for (int i = 0; i < 12; ++i) runner.on({}, finished(""));
  ASSERT_TRUE(render_chip({runner.runner()}, lib.path(), "ABC", false).ok());
  auto calls = side_calls(runner);
  auto p = [&](const char* name) { return (d / name).string(); };
  const std::vector<std::vector<std::string>> first_run = {
      {"ruvo-footprint", "render", "--file", p("ABC.kicad_mod"), "--out", p("ABC-footprint.svg")},
      {"ruvo-symbol", "render-pinmine", "--file", p("ABC-symbol.extracted.json"), "--out", p("ABC-symbol.pinmine.svg")},
      {"ruvo-footprint", "render-pinmine", "--file", p("ABC-footprint.extracted.json"), "--out",
       p("ABC-footprint.pinmine.svg")},
      {"ruvo-symbol", "render", "--file", p("ABC.kicad_sym"), "--out", p("ABC-symbol.svg")},
      // no .lbr conversion: its symbol preview exists, though the footprint one does not
      {"ruvo-sfconvert", "convert", p("ABC.SchLib"), "--out-dir", d.string(), "--name", "ABC.altium"},
      {"ruvo-sfconvert", "convert", p("ABC.PcbLib"), "--out-dir", d.string(), "--name", "ABC.altium"},
  };
  ASSERT_GE(calls.size(), first_run.size());
  EXPECT_EQ(std::vector(calls.begin(), calls.begin() + first_run.size()), first_run);
  // Variants in listing order: only <MPN>.<one word>.<ext>, each once.
  std::vector<std::vector<std::string>> variants(calls.begin() + first_run.size(), calls.end());
  std::sort(variants.begin(), variants.end());
  EXPECT_EQ(variants, (std::vector<std::vector<std::string>>{
                          {"ruvo-footprint", "render", "--file", p("ABC.snap.kicad_mod"), "--out",
                           p("ABC-footprint.snap.svg")},
                          {"ruvo-symbol", "render", "--file", p("ABC.alt.kicad_sym"), "--out", p("ABC-symbol.alt.svg")},
                      }));

  // Once the previews exist, only the four main renders run again.
  for (const char* name : {"ABC-symbol.alt.svg", "ABC-footprint.snap.svg",
                           "ABC-symbol.altium.svg", "ABC-footprint.altium.svg"})
    lib.write(fs::path("ABC") / name, "<svg/>");
  ScriptedRunner again;
  again.on({"ruvo-glyphcast"}, finished(""));
  for (int i = 0; i < 4; ++i) again.on({}, finished(""));
  ASSERT_TRUE(render_chip({again.runner()}, lib.path(), "ABC", false).ok());
  EXPECT_EQ(side_calls(again), std::vector(first_run.begin(), first_run.begin() + 4));
}

TEST(Thumbnails, ConvertedPreviewsAreRenamed) {
  TempDir lib;
  lib.write("ABC/ABC.lbr", "x");
  ScriptedRunner runner;
  runner.on({"ruvo-glyphcast"}, finished(""));
  ProcessRunner scripted = runner.runner();
  ProcessRunner converting = [&](const std::vector<std::string>& argv) {
    if (argv.front() == "ruvo-sfconvert") {
      lib.write("ABC/ABC.fusion-symbol.svg", "s");
      lib.write("ABC/ABC.fusion-footprint.svg", "f");
      return Result<ProcessOutput>(finished(""));
    }
    return scripted(argv);
  };
  ASSERT_TRUE(render_chip({converting}, lib.path(), "ABC", false).ok());
  EXPECT_TRUE(fs::exists(lib / "ABC/ABC-symbol.fusion.svg"));
  EXPECT_TRUE(fs::exists(lib / "ABC/ABC-footprint.fusion.svg"));
  EXPECT_FALSE(fs::exists(lib / "ABC/ABC.fusion-symbol.svg"));
}

TEST(Thumbnails, LibraryRunSkipsHiddenFoldersAndFiles) {
  TempDir lib;
  EXPECT_TRUE(render_library({ScriptedRunner().runner()}, lib / "missing", false).empty());
  EXPECT_TRUE(render_library({ScriptedRunner().runner()}, lib.path(), true).empty());

  fs::create_directories(lib / ".cache");
  lib.write("notes.txt", "hello");
  fs::create_directories(lib / "ABC");
  ScriptedRunner runner;
  runner.on({"ruvo-glyphcast", "once", "ABC"}, Error("No such file or directory"));
  auto results = render_library({runner.runner()}, lib.path(), true);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].mpn, "ABC");
  EXPECT_EQ(results[0].errors,
            (std::vector<RenderError>{{"setup", "running glyphcast once — install with `glyphcast install`"}}));
  EXPECT_EQ(runner.calls().size(), 1u);
}

TEST(Thumbnails, RefreshReportsWhatWasDrawn) {
  TempDir lib;
  fs::create_directories(lib / "ABC");
  std::ostringstream text;
  Reporter out(text);
  std::vector<std::string> stages;
  auto heartbeat = [&](const std::string& stage) { stages.push_back(stage); };

  ScriptedRunner drew;
  drew.on({"ruvo-glyphcast"}, finished("OK: sym → a\nOK: 3d → b\nERROR: fp broken\n", 1));
  refresh_thumbnails_with_report({drew.runner()}, lib.path(), "ABC", out, heartbeat);
  EXPECT_EQ(text.str(), "  thumbnails: +chip3d +symbol\n");
  EXPECT_EQ(stages, std::vector<std::string>{"thumbnails ready"});
  EXPECT_FALSE(fs::exists(lib / "ABC/.thumb-pending"));  // never forced after an import

  text.str("");
  stages.clear();
  ScriptedRunner nothing;
  nothing.on({"ruvo-glyphcast"}, finished("all up to date\n"));
  refresh_thumbnails_with_report({nothing.runner()}, lib.path(), "ABC", out, heartbeat);
  EXPECT_EQ(text.str(), "");
  EXPECT_TRUE(stages.empty());

  refresh_thumbnails_with_report({ScriptedRunner().runner()}, lib.path(), "GONE", out, heartbeat);
  EXPECT_EQ(text.str(), "WARN: thumbnail render failed for GONE: library/GONE/ does not exist\n");
}

}  // namespace
}  // namespace pw::test
