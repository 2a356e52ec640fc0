// The validation loop against scripted runs of the extractor and the
// cross-checker: each run writes the result file the loop reads next.
#include "validate/validation_loop.h"

#include <deque>
#include <sstream>

#include <algorithm>

#include <gtest/gtest.h>

#include "core/file_io.h"
#include "sourcing/fetch_chain.h"
#include "support/temp_dir.h"

namespace pw::test {
namespace {

namespace fs = std::filesystem;

// One tool run: which tool, the result file it leaves, its exit status.
struct ToolRun {
  std::string tool;  // "pinmine", "tally" or "refetch"
  Json result = nullptr;
  int exit = 0;
};

ToolRun pinmine(const std::string& status, Json extra = Json::object()) {
  extra["status"] = status;
  return {"pinmine", extra};
}
ToolRun better_pdf(const std::string& used, std::vector<std::string> candidates) {
  return pinmine("needs_better_pdf",
                 {{"datasheet_used", used},
                  {"hints", Json::array({{{"action", "human_review"}},
                                         {{"action", "try_alternate_pdf"}, {"candidates", candidates}}})}});
}
ToolRun tally(const std::string& status, Json hints = Json::array(), Json extra = Json::object()) {
  extra["status"] = status;
  extra["hints"] = std::move(hints);
  return {"tally", extra};
}
Json hint(const std::string& action, Json members = Json::object()) {
  members["action"] = action;
  return members;
}
Json refetch_hint(const std::string& format, std::vector<std::string> sources) {
  return hint("refetch_library_source", {{"format", format}, {"suggested_sources", sources}, {"suspect", "pins"}});
}

// Plays the scripted runs in order and notes each call in short form.
class Script {
 public:
  Script(fs::path dir, std::vector<ToolRun> runs) : dir_(std::move(dir)), runs_(runs.begin(), runs.end()) {}

  ProcessRunner runner() {
    return [this](const std::vector<std::string>& argv) -> Result<ProcessOutput> {
      std::string call = argv.front() == "ruvo-pinmine" ? "pinmine" : argv.front() == "ruvo-tally" ? "tally" : "refetch";
      if (call == "pinmine" && argv.size() > 5) call += " " + argv[5] + " " + argv[6];
      if (call == "refetch") {  // the values of --format and --source, wherever they stand
        auto value_of = [&argv](const std::string& flag) {
          auto at = std::find(argv.begin(), argv.end(), flag);
          return at != argv.end() && at + 1 != argv.end() ? *(at + 1) : std::string("?");
        };
        call += " " + value_of("--format") + " " + value_of("--source");
      }
      calls.push_back(call);
      if (runs_.empty()) {
        ADD_FAILURE() << "unscripted run: " << call;
        return Error("unscripted");
      }
      ToolRun run = runs_.front();
      runs_.pop_front();
      EXPECT_EQ(call.substr(0, run.tool.size()), run.tool);
      const fs::path file = dir_ / (run.tool == "pinmine" ? "ABC-extraction.result.json" : "ABC-tally.result.json");
      if (!run.result.is_null()) (void)write_json_file(file, run.result);  // null: the tool left no result
      ProcessOutput out;
      out.exit_code = run.exit;
      return out;
    };
  }
  bool all_used() const { return runs_.empty(); }
  std::vector<std::string> calls;

 private:
  fs::path dir_;
  std::deque<ToolRun> runs_;
};

struct Validated {
  Result<ValidationOutcome> outcome;
  std::string out, err, printed;
  std::vector<std::string> calls;
};

Validated validate(const fs::path& dir, std::vector<ToolRun> runs) {
  Script script(dir, std::move(runs));
  std::ostringstream out, err, printed;
  Reporter reporter(out);
  ValidationTools tools{reporter, err, script.runner(), "/opt/ruvo-partwell", 1700000000};
  auto outcome = validate_chip(tools, dir);
  Reporter printer(printed);
  if (outcome) print_outcome(printer, *outcome);
  EXPECT_TRUE(script.all_used());
  return {std::move(outcome), out.str(), err.str(), printed.str(), script.calls};
}

TEST(ValidationLoop, Outcomes) {
  const Json stub = hint("ul_symbol_has_stub_names", {{"pin_count", 8}});
  struct Case {
    std::string name;
    std::vector<ToolRun> runs;
    std::string printed;
    std::vector<std::string> calls;
  };
  std::vector<ToolRun> seven_pdfs = {better_pdf("ds.pdf", {"ds.pdf", "p1", "p2"})};
  for (int i = 1; i <= 6; ++i) seven_pdfs.push_back(better_pdf("p" + std::to_string(i), {"p1", "p2", "p3", "p4", "p5", "p6", "p7"}));
  const std::vector<Case> cases = {
      {"golden", {pinmine("ok"), tally("golden")}, "OK: ABC → GOLDEN (every source agrees)\n", {"pinmine", "tally"}},
      {"one variant, stub names marked",
       {pinmine("ok"), tally("golden_with_variants", {stub}, {{"variants", {"ABC-TR"}}})},
       "OK: ABC → GOLDEN_WITH_VARIANTS (1 variant)\n    variant: ABC-TR\n"
       "    note: symbol_source = pinmine-preferred (UL bundle had stub pin names)\n",
       {"pinmine", "tally"}},
      {"two variants",
       {pinmine("ok"), tally("golden_with_variants", {}, {{"variants", Json::array({"A", {{"mpn", "B"}}})}})},
       "OK: ABC → GOLDEN_WITH_VARIANTS (2 variants)\n    variant: A\n    variant: {\"mpn\":\"B\"}\n",
       {"pinmine", "tally"}},
      {"the only candidate is the PDF already used",
       {better_pdf("ds.pdf", {"ds.pdf"})},
       "WARN: ABC → NEEDS_HUMAN\n    reason: pinmine needs_better_pdf — no untried candidate PDFs in hints[]\n"
       "    last pinmine status: needs_better_pdf\n",
       {"pinmine"}},
      {"alternate PDFs until the seventh attempt",
       seven_pdfs,
       "WARN: ABC → NEEDS_HUMAN\n    reason: pinmine needs_better_pdf after 7 attempts; out of candidates\n"
       "    last pinmine status: needs_better_pdf\n",
       {"pinmine", "pinmine --pdf p1", "pinmine --pdf p2", "pinmine --pdf p3", "pinmine --pdf p4", "pinmine --pdf p5",
        "pinmine --pdf p6"}},
      {"a better PDF that works", {better_pdf("ds.pdf", {"p1"}), pinmine("ok"), tally("golden")},
       "OK: ABC → GOLDEN (every source agrees)\n", {"pinmine", "pinmine --pdf p1", "tally"}},
      {"pinmine unrecoverable", {pinmine("unrecoverable", {{"summary", "no pin table"}})},
       "ERROR: ABC → PINMINE_UNRECOVERABLE\n    no pin table\n", {"pinmine"}},
      {"pinmine unexpected status", {pinmine("wei\"rd")},
       "WARN: ABC → NEEDS_HUMAN\n    reason: pinmine returned unexpected status \"wei\\\"rd\"\n"
       "    last pinmine status: wei\"rd\n",
       {"pinmine"}},
      {"tally unrecoverable", {pinmine("ok"), tally("unrecoverable", {}, {{"summary", "no sources"}})},
       "WARN: ABC → NEEDS_HUMAN\n    reason: no sources\n    last pinmine status: ok\n"
       "    last tally status: unrecoverable\n",
       {"pinmine", "tally"}},
      {"stronger model once, then no actionable hint",
       {pinmine("ok"), tally("divergent", {hint("rerun_pinmine_with_stronger_model", {{"reason", "pin 3"}})}),
        pinmine("ok"), tally("divergent", {hint("rerun_pinmine_with_stronger_model")})},
       "WARN: ABC → NEEDS_HUMAN\n    reason: tally divergent — no actionable hints\n    last pinmine status: ok\n"
       "    last tally status: divergent\n",
       {"pinmine", "tally", "pinmine --model claude-opus-4-7", "tally"}},
      {"refetch from Ultra Librarian, then golden",
       {pinmine("ok"), tally("divergent", {refetch_hint("kicad_sym", {"Ultra Librarian", "Mouser"})}),
        {"refetch"}, tally("golden")},
       "OK: ABC → GOLDEN (every source agrees)\n", {"pinmine", "tally", "refetch kicad_sym cse_ul", "tally"}},
      {"a failed refetch tries every suggestion once, then the reasons",
       {pinmine("ok"),
        tally("divergent",
              {refetch_hint("step", {"Mouser", "Acme Parts"}), refetch_hint("kicad_mod", {}),
               hint("human_review", {{"reason", "pad 9"}}), hint("source_parse_failed", {{"format", "lbr"}})}),
        {"refetch", nullptr, 1}, {"refetch", nullptr, 1}},
       "WARN: ABC → NEEDS_HUMAN\n"
       "    reason: 2 divergent axis hint(s) → refetch needed: kicad_mod, step; human_review:pad 9; "
       "parse_failed:lbr(?)\n"
       "    last pinmine status: ok\n    last tally status: divergent\n",
       {"pinmine", "tally", "refetch step mouser", "refetch step mouser"}},
      {"still divergent after five rounds",
       {pinmine("ok"), tally("divergent", {stub, hint("rerun_pinmine_with_stronger_model", {{"suggested_model", "m2"}})}),
        tally("divergent", {stub, hint("rerun_pinmine_with_stronger_model", {{"suggested_model", "m2"}})}),
        pinmine("ok"), tally("divergent", {refetch_hint("a", {"lcsc"})}), {"refetch"},
        tally("divergent", {refetch_hint("b", {"arrow"})}), {"refetch"}, tally("divergent", {refetch_hint("c", {"mfr"})}),
        {"refetch"}},
       "WARN: ABC → NEEDS_HUMAN\n    reason: tally still divergent after 5 repair rounds\n"
       "    last pinmine status: ok\n    last tally status: divergent\n",
       {"pinmine", "tally", "tally", "pinmine --model m2", "tally", "refetch a lcsc", "tally", "refetch b arrow",
        "tally", "refetch c manufacturer"}},
      {"tally unexpected status", {pinmine("ok"), tally("maybe")},
       "WARN: ABC → NEEDS_HUMAN\n    reason: tally returned unexpected status \"maybe\"\n"
       "    last pinmine status: ok\n    last tally status: maybe\n",
       {"pinmine", "tally"}},
  };
  for (const auto& c : cases) {
    TempDir lib;
    fs::create_directories(lib / "ABC");
    auto v = validate(lib / "ABC", c.runs);
    ASSERT_TRUE(v.outcome.ok()) << c.name << ": " << v.outcome.error().message();
    EXPECT_EQ(v.printed, c.printed) << c.name;
    EXPECT_EQ(v.calls, c.calls) << c.name;
  }
}

TEST(ValidationLoop, StatusFileAndProgress) {
  TempDir lib;
  fs::create_directories(lib / "ABC");
  auto v = validate(lib / "ABC", {pinmine("ok"), tally("golden", {}, {{"sources_compared", {"ul", "pinmine"}},
                                                                       {"sources_missing", {"snapmagic"}},
                                                                       {"variants", Json::array()},
                                                                       {"axes", {{"pins", "agree"}}}})});
  ASSERT_TRUE(v.outcome.ok());
  const fs::path status = lib / "ABC/ABC-validation-status.json";
  EXPECT_EQ(v.out,
            "OK: validate ABC — running pinmine …\n"
            "OK: pinmine complete; running tally …\n"
            "OK: validation status persisted to " + status.string() + "\n");
  EXPECT_EQ(read_file(status).value_or(""),
            "{\n"
            "  \"schema_version\": \"1\",\n"
            "  \"validated_at\": 1700000000,\n"
            "  \"tally_status\": \"golden\",\n"
            "  \"sources_compared\": [\n    \"ul\",\n    \"pinmine\"\n  ],\n"
            "  \"sources_missing\": [\n    \"snapmagic\"\n  ],\n"
            "  \"variants\": [],\n"
            "  \"summary\": null\n"
            "}\n");

  // Five rounds without an end write no status.
  TempDir other;
  fs::create_directories(other / "ABC");
  std::vector<ToolRun> runs = {pinmine("ok")};
  for (const char* f : {"a", "b", "c", "d", "e"}) {
    runs.push_back(tally("divergent", {refetch_hint(f, {"digikey"})}));
    runs.push_back({"refetch"});
  }
  auto endless = validate(other / "ABC", runs);
  ASSERT_TRUE(endless.outcome.ok());
  EXPECT_FALSE(fs::exists(other / "ABC/ABC-validation-status.json"));
}

TEST(ValidationLoop, UnknownSuggestedSourceIsRecordedInTheLedger) {
  TempDir lib;
  fs::create_directories(lib / "ABC");
  auto v = validate(lib / "ABC", {pinmine("ok"), tally("divergent", {refetch_hint("kicad_sym", {"Acme Parts"})})});
  ASSERT_TRUE(v.outcome.ok());
  EXPECT_EQ(v.calls, (std::vector<std::string>{"pinmine", "tally"}));  // nothing unmapped reaches a command line
  EXPECT_NE(v.err.find("WARN: refetch kicad_sym/Acme Parts failed: could not normalize source slug from Acme Parts"),
            std::string::npos)
      << v.err;
  auto chain = read_chain(lib / "ABC");
  ASSERT_TRUE(chain.ok());
  ASSERT_EQ(chain->size(), 1u);
  EXPECT_EQ((*chain)[0].source, "acme parts");
  EXPECT_EQ((*chain)[0].outcome, "refetch_unknown_source");
  EXPECT_EQ((*chain)[0].note.value_or(""), "tally suggested Acme Parts which doesn't map to a known ladder slug");
}

TEST(ValidationLoop, RefetchSlugs) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Ultra Librarian", "cse_ul"}, {"componentsearchengine.com", "cse_ul"}, {"SnapEDA", "snapmagic"},
      {"Manufacturer site", "manufacturer"}, {"Vendor CDN", "manufacturer"}, {"DigiKey", "digikey"},
      {"LCSC", "lcsc"}, {"Arrow", "arrow"}, {"Mouser", "mouser"}, {"ruvo-wiki", std::nullopt}, {"", std::nullopt}};
  for (const auto& [given, slug] : cases) EXPECT_EQ(refetch_slug(given), slug) << given;
}

TEST(ValidationLoop, MetadataPatchesStayInsideTheChipFolder) {
  TempDir lib;
  fs::create_directories(lib / "ABC");
  lib.write("ABC/meta.json", R"({"package": "SOIC-8", "keep": 1})");
  lib.write("outside.json", R"({"package": "x"})");
  lib.write("ABC/list.json", "[1]");
  auto patch = [](const std::string& file) {
    return hint("update_upstream_metadata", {{"file", file}, {"key", "package"}, {"extracted", "VSSOP-8"}});
  };
  auto v = validate(lib / "ABC", {pinmine("ok", {{"hints", {patch("meta.json"), patch((lib / "outside.json").string()),
                                                             patch("../outside.json"), patch("list.json")}}}),
                                  tally("golden")});
  ASSERT_TRUE(v.outcome.ok());
  EXPECT_EQ(parse_json(read_file(lib / "ABC/meta.json").value_or("")).value_or(Json()),
            Json::parse(R"({"package": "VSSOP-8", "keep": 1})"));
  EXPECT_NE(v.out.find("OK: patched meta.json → package := \"VSSOP-8\"\n"), std::string::npos) << v.out;
  EXPECT_EQ(read_file(lib / "outside.json").value_or(""), R"({"package": "x"})");
  EXPECT_NE(v.err.find("WARN: could not apply update_upstream_metadata to ../outside.json (key=package): "),
            std::string::npos)
      << v.err;
  EXPECT_NE(v.err.find("WARN: could not apply update_upstream_metadata to list.json (key=package): list.json is not "
                       "a JSON object"),
            std::string::npos)
      << v.err;
}

TEST(ValidationLoop, MarkingTheSymbolSourceKeepsAnUnreadableRecord) {
  TempDir lib;
  lib.write("ABC/info.json", "{ not json");
  auto v = validate(lib / "ABC", {pinmine("ok"), tally("golden", {hint("ul_symbol_has_stub_names")})});
  ASSERT_TRUE(v.outcome.ok());
  auto info = read_json_value(lib / "ABC/info.json");
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["symbol_source"], "pinmine-preferred");
  EXPECT_NE((*info)["symbol_source_reason"].get<std::string>().find("<MPN>-symbol.extracted.json"), std::string::npos);
  EXPECT_EQ(read_file(lib / "ABC/info.json.unreadable-1700000000").value_or(""), "{ not json");
  EXPECT_NE(v.err.find("info.json.unreadable-1700000000"), std::string::npos) << v.err;
}

TEST(ValidationLoop, Failures) {
  TempDir lib;
  fs::create_directories(lib / "ABC");
  auto unread = validate(lib / "ABC", {{"pinmine"}});  // exits without leaving a result
  ASSERT_FALSE(unread.outcome.ok());
  EXPECT_EQ(unread.outcome.error().message(), "reading " + (lib / "ABC/ABC-extraction.result.json").string());

  lib.write("ABC/ABC-tally.result.json", "");
  auto bad_tally = validate(lib / "ABC", {pinmine("ok"), {"tally", "not an object but fine"}});
  ASSERT_TRUE(bad_tally.outcome.ok());  // a string result has no status: unexpected
  EXPECT_EQ(bad_tally.outcome->reason, "tally returned unexpected status \"\"");

  std::ostringstream out, err;
  Reporter reporter(out);
  ValidationTools absent{reporter, err, [](const std::vector<std::string>&) -> Result<ProcessOutput> {
                           return Error("No such file or directory");
                         }, "ruvo-partwell", 1};
  auto missing = validate_chip(absent, lib / "ABC");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "running pinmine extract");
  EXPECT_EQ(validate_chip(absent, "/").error().message(), "chip dir has no basename: /");
}

}  // namespace
}  // namespace pw::test
