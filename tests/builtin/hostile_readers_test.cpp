// Files made to hurt the readers: a STEP model nested 100,000 deep, KiCad
// arcs with infinite angles, units numbered to the end of int, files over the
// size limits. Each is refused or drawn within bounds, never a crash or a
// hang; limits are shown with lowered settings, not with large fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <regex>

#include "builtin/render/step_mesh.h"
#include "builtin/render/step_precheck.h"
#include "builtin/render/symbol_svg.h"
#include "builtin/render/footprint_svg.h"
#include "core/file_io.h"
#include "core/text.h"
#include "kicad/footprint.h"
#include "kicad/sexpr.h"
#include "kicad/symbol_library.h"
#include "support/sandbox.h"
#include "support/step_fixtures.h"
#include "support/temp_dir.h"

namespace pw::test {
namespace {

// Sets a variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// "nan" or "inf" standing as a number ("dominant-baseline" holds "nan").
const std::regex kNotANumber(R"((^|[^A-Za-z])-?(nan|inf)($|[^A-Za-z]))");

std::string step_with_data(const std::string& data) {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('x','',(''),(''),'','','');\n"
         "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n" +
         data + "\nENDSEC;\nEND-ISO-10303-21;\n";
}

std::string nested_point(std::size_t depth) {
  return "#1=CARTESIAN_POINT(''," + std::string(depth, '(') + "0." + std::string(depth, ')') + ");";
}

std::string long_list_point(std::size_t length) {
  std::string list = "1.";
  for (std::size_t i = 1; i < length; ++i) list += ",1.";
  return "#1=CARTESIAN_POINT('',(" + list + "));";
}

std::string many_points(std::size_t count) {
  std::string data;
  for (std::size_t i = 1; i <= count; ++i) data += "#" + std::to_string(i) + "=CARTESIAN_POINT('',(0.,0.,0.));\n";
  return data;
}

TEST(StepPrecheck, NestingStringsAndCommentsAreReadAsTheKernelWould) {
  struct Case {
    std::string text;
    bool ok;
    std::string message_part;
  };
  const std::vector<Case> cases = {
      {step_with_data("#1=CARTESIAN_POINT('',(0.,1.,2.));"), true, ""},
      {step_with_data(nested_point(100000)), false, "nested deeper than 64 (setting PARTWELL_STEP_MAX_NESTING)"},
      // The entity's own list is one level: 63 inside it make 64.
      {step_with_data(nested_point(63)), true, ""},
      {step_with_data(nested_point(64)), false, "line 8: lists nested deeper than 64"},
      // Parentheses inside strings and comments are text.
      {step_with_data("#1=PRODUCT('" + std::string(500, '(') + "','it''s (',$);"), true, ""},
      {step_with_data("/* " + std::string(500, '(') + " */ #1=A((1.));"), true, ""},
      {step_with_data("/*/ ( */ #1=A(1.);"), true, ""},
      {step_with_data("#1=A(1.));"), false, "closes no list"},
      {step_with_data("#1=A((1.);"), false, "never closed"},
      {step_with_data("#1=A('open);"), false, "a string is never closed"},
      {step_with_data("/* open"), false, "a comment is never closed"},
  };
  for (const auto& c : cases) {
    render::StepTextScanner scanner(64);
    // Fed in small pieces: state carries across them.
    Status fed = success();
    for (std::size_t at = 0; at < c.text.size() && fed; at += 7) fed = scanner.feed(std::string_view(c.text).substr(at, 7));
    Status result = fed ? scanner.finish() : fed;
    EXPECT_EQ(result.ok(), c.ok) << c.text.substr(0, 200);
    if (!c.ok && !result.ok()) {
      EXPECT_NE(result.error().message().find(c.message_part), std::string::npos) << result.error().message();
    }
  }
}

TEST(StepPrecheck, FilesOverTheSizeLimitAreRefusedBeforeTheyAreRead) {
  TempDir tmp;
  ASSERT_TRUE(write_file_atomic(tmp / "big.step", step_with_data(std::string(3 << 20, ' '))));
  InputLimits limits;
  EXPECT_TRUE(render::check_step_file(tmp / "big.step", limits));
  limits.step_max_bytes = 2 << 20;
  auto refused = render::check_step_file(tmp / "big.step", limits);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "big.step was not read");
  ASSERT_EQ(refused.error().causes().size(), 1u);
  EXPECT_NE(refused.error().causes()[0].find("over the STEP size limit of 2 MB (setting PARTWELL_STEP_MAX_MB)"),
            std::string::npos)
      << refused.error().causes()[0];
}

// The geometry kernel reads in a process of its own under ceilings: a model
// that crashes it or runs it past a (lowered) limit is an error naming what
// ended the reader, and the caller, here the test itself, goes on.
TEST(StepReader, AReaderThatCrashesOrRunsPastItsLimitsIsReportedAndTheCallerGoesOn) {
  TempDir tmp;
  write_step_blocks(tmp / "dfn.step", dfn_blocks());
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> settings;
    std::function<void(const fs::path&)> write;
    std::string message_part;  // empty: a mesh is read
  };
  auto text = [](std::string t) { return [t](const fs::path& f) { ASSERT_TRUE(write_file_atomic(f, t)); }; };
  auto copy = [&](const fs::path& f) { fs::copy_file(tmp / "dfn.step", f); };
  const std::vector<Case> cases = {
      {"a clean model under lowered limits", {{"PARTWELL_STEP_CPU_SECONDS", "20"}}, copy, ""},
      {"nesting past the check crashes the kernel",
       {{"PARTWELL_STEP_MAX_NESTING", "1000000"}},
       text(step_with_data(nested_point(100000))),
       "m.step: the STEP reader was killed by SIGSEGV (Segmentation fault)"},
      {"the nesting check comes first", {}, text(step_with_data(nested_point(100000))),
       "(setting PARTWELL_STEP_MAX_NESTING)"},
      // The kernel's parser takes time quadratic in a list's length: this
      // 450 KB list costs it many seconds.
      {"a runaway past the CPU limit",
       {{"PARTWELL_STEP_CPU_SECONDS", "1"}},
       text(step_with_data(long_list_point(150000))),
       "m.step: the STEP reader was killed by SIGXCPU (CPU time limit exceeded) after 1 s of CPU time (setting "
       "PARTWELL_STEP_CPU_SECONDS)"},
      {"past the memory limit",
       {{"PARTWELL_STEP_MEMORY_MB", "100"}},
       text(step_with_data(many_points(100000))),
       "m.step: the STEP reader ran out of memory at its limit of 100 MB (setting PARTWELL_STEP_MEMORY_MB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.settings) env.push_back(std::make_unique<ScopedEnv>(name, value));
    const fs::path file = tmp / "m.step";
    fs::remove(file);
    c.write(file);
    auto mesh = render::read_step_mesh(file);
    if (c.message_part.empty()) {
      ASSERT_TRUE(mesh) << mesh.error().message();
      EXPECT_GT(mesh->triangles.size(), 10u);
      EXPECT_NEAR(mesh->bounds.size().x, 3.0, 0.1);
      continue;
    }
    ASSERT_FALSE(mesh);
    std::string said = mesh.error().message();
    for (const auto& cause : mesh.error().causes()) said += "\n" + cause;
    EXPECT_NE(said.find(c.message_part), std::string::npos) << said;
  }
}

// A chip that holds a STEP the kernel dies on still takes its other files,
// and the thumbnails say the 3D view failed while the renderer goes on.
TEST(StepReader, AChipHoldingAStepThatCrashesTheKernelStillImports) {
  Sandbox sb;
  sb.set_env("PARTWELL_RENDERER", "builtin");
  sb.set_env("PARTWELL_STEP_MAX_NESTING", "1000000");
  sb.write_chip_file("DFN8", "DFN8.step", step_with_data(nested_point(100000)));
  const fs::path footprint = sb.write("DFN8.kicad_mod", dfn_footprint());
  auto imported = sb.run({"import", footprint.string(), "--mpn", "DFN8"});
  ASSERT_EQ(imported.exit_code, 0) << imported.err << imported.out;
  EXPECT_TRUE(fs::exists(sb.chip_dir("DFN8") / "DFN8.kicad_mod"));
  EXPECT_NE(imported.out.find("the STEP reader was killed by SIGSEGV"), std::string::npos) << imported.out;

  // The renderer survives the reader: the 3D view's failure is its own ERR
  // line and the footprint's picture is drawn.
  auto thumbnails = sb.run({"thumbnails", "--mpn", "DFN8", "--force"});
  EXPECT_EQ(thumbnails.exit_code, 0) << thumbnails.err;
  EXPECT_NE(thumbnails.out.find("ERR chip3d: 3d DFN8.step: the STEP reader was killed by SIGSEGV"), std::string::npos)
      << thumbnails.out;
  EXPECT_NE(thumbnails.out.find("+footprint"), std::string::npos) << thumbnails.out;
}

TEST(KicadReaders, AbsurdNumbersAndUnitsAreBoundedAndDrawnQuickly) {
  auto symbol_with = [](const std::string& body) {
    return "(kicad_symbol_lib (version 20211014)\n (symbol \"X\"\n" + body + "))\n";
  };
  const std::string pin = "(pin input line (at -5 0 0) (length 2.54) (name \"A\") (number \"1\"))";
  auto old_arc = [](const std::string& angles) {
    return "(symbol \"X_1_1\" (arc (start 0 1) (end 1 0) (radius (at 0 0) (length 1) (angles " + angles +
           ")) (stroke (width 0.2))))";
  };
  struct Case {
    std::string label, text;
    std::size_t units;
  };
  const std::vector<Case> cases = {
      {"huge angle", symbol_with(old_arc("0 1e300")), 1},
      {"infinite angle", symbol_with(old_arc("0 inf")), 1},
      {"negative infinity", symbol_with(old_arc("-inf 90")), 1},
      {"not a number", symbol_with(old_arc("nan nan")), 1},
      {"far coordinates", symbol_with("(symbol \"X_1_1\" (rectangle (start -1e308 -1e308) (end 1e308 1e308)) " + pin +
                                      ")"),
       1},
      {"unit at the end of int", symbol_with("(symbol \"X_2147483647_1\" " + pin + ") (symbol \"X_1_1\" " + pin + ")"),
       1},
      {"unit past int", symbol_with("(symbol \"X_99999999999_1\" " + pin + ")"), 1},
      {"negative unit", symbol_with("(symbol \"X_-5_1\" " + pin + ") (symbol \"X_2_1\" " + pin + ")"), 1},
      {"far-apart units", symbol_with("(symbol \"X_1_1\" " + pin + ") (symbol \"X_1000_1\" " + pin + ")"), 2},
  };
  for (const auto& c : cases) {
    auto lib = kicad::parse_symbol_library(c.text);
    ASSERT_TRUE(lib) << c.label << ": " << lib.error().message();
    const auto& symbol = lib->symbols.front();
    EXPECT_LE(symbol.unit_count(), kicad::kMaxSymbolUnits) << c.label;
    for (const auto& unit : symbol.units)
      for (const auto& g : unit.graphics)
        for (const auto& p : g.points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << c.label;
    auto svg = render::render_symbol_svg(symbol);
    ASSERT_TRUE(svg) << c.label << ": " << svg.error().message();
    EXPECT_FALSE(std::regex_search(*svg, kNotANumber)) << c.label;
  }
  // Names that are no UTF-8 still give an SVG that XML readers take.
  auto named = kicad::parse_symbol_library(symbol_with(
      "(symbol \"X_1_1\" (pin input line (at -5 0 0) (length 2.54) (name \"A\xff\xfe\") (number \"1\xc3\")))"));
  ASSERT_TRUE(named);
  auto named_svg = render::render_symbol_svg(named->symbols.front());
  ASSERT_TRUE(named_svg);
  EXPECT_TRUE(is_valid_utf8(*named_svg));

  // A footprint arc turned by an infinite angle.
  auto fp = kicad::parse_footprint(
      "(footprint \"F\" (fp_arc (start 0 0) (end 1 0) (angle inf) (layer F.SilkS) (width 0.1))"
      " (fp_arc (start 0 0) (mid 1e400 1) (end 1 0) (layer F.SilkS) (width 0.1))"
      " (pad 1 smd rect (at 0 0) (size 1 1) (layers F.Cu)))");
  ASSERT_TRUE(fp) << fp.error().message();
  auto svg = render::render_footprint_svg(*fp);
  ASSERT_TRUE(svg);
  EXPECT_FALSE(std::regex_search(*svg, kNotANumber));
}

TEST(KicadReaders, FilesOverTheSizeLimitAreRefusedWhole) {
  TempDir tmp;
  std::string big = "(kicad_symbol_lib (version 1)\n" + std::string(2 << 20, ' ') + ")\n";
  ASSERT_TRUE(write_file_atomic(tmp / "big.kicad_sym", big));
  ASSERT_TRUE(write_file_atomic(tmp / "big.kicad_mod", "(footprint \"F\"" + std::string(2 << 20, ' ') + ")"));
  EXPECT_TRUE(kicad::read_symbol_library(tmp / "big.kicad_sym"));
  ScopedEnv limit("PARTWELL_KICAD_MAX_MB", "1");
  auto all_of = [](const Error& e) {
    std::string all = e.message();
    for (const auto& cause : e.causes()) all += " / " + cause;
    return all;
  };
  auto symbols = kicad::read_symbol_library(tmp / "big.kicad_sym");
  auto footprint = kicad::read_footprint(tmp / "big.kicad_mod");
  ASSERT_FALSE(symbols);
  ASSERT_FALSE(footprint);
  for (const std::string& all : {all_of(symbols.error()), all_of(footprint.error())})
    EXPECT_NE(all.find("over the KiCad file size limit of 1 MB (setting PARTWELL_KICAD_MAX_MB)"), std::string::npos)
        << all;
}

}  // namespace
}  // namespace pw::test
