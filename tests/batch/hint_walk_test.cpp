// A batch of three chips walked by an agent that knows nothing but how to run
// the program and read what it prints: it runs the command of the last HINT or
// NEXT line, clicks when told to, and stops when `gate` passes. A hint that
// leaves it stuck fails this test, so every hint on the way must name a
// command the agent can run.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "support/browser_bench.h"
#include "support/fixture_files.h"
#include "support/quoted_commands.h"
#include "support/working_tools.h"

namespace pw::test {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
  return line;
}

struct Hint {
  std::string line;
  std::optional<std::vector<std::string>> command;
};

// The last HINT/NEXT line that quotes a command, and the words of its first
// command. Placeholders other than <MPN> need judgement the agent does not
// have, so such a command counts as no command at all.
Hint last_hint(const std::string& output, const std::string& mpn) {
  Hint found;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const std::string_view trimmed = std::string_view(line).substr(first);
    if (!trimmed.starts_with("HINT:") && !trimmed.starts_with("NEXT:") && !has(line, "Next:")) continue;
    auto commands = commands_in_text(line, "output");
    if (commands.empty()) continue;
    std::vector<std::string> words = commands.front().args;
    for (auto& w : words)
      if (w == "<MPN>") w = mpn;
    const bool fillable = std::none_of(words.begin(), words.end(), [](const std::string& w) {
      return has(w, "<") || has(w, "{}");
    });
    found = {line, fillable ? std::optional(words) : std::nullopt};
  }
  return found;
}

struct Chip {
  std::string mpn;
  bool on_wiki;  // else only its manufacturer has it, behind a download button
};

class HintWalk : public ::testing::Test {
 protected:
  const std::vector<Chip> chips_{{"TPS62840YBGR", true}, {"TPS7A2033PDBVR", false}, {"INA219AIDR", false}};
  BrowserBench bench_{{}};
  int clicks_ = 0;

  void SetUp() override {
    const auto& sb = bench_.sb;
    install_working_tools(sb);
    for (const auto& chip : chips_) {
      if (chip.on_wiki) publish_on_wiki(chip.mpn);
      else bench_.wiki_has_nothing_for(chip.mpn);
    }
    sb.desktop_serves_pull_file();
    sb.standin_rule(desktop_rule("browser_list_tabs").out(R"({"tabs":[{"tabId":"1","url":"about:blank"}]})"));
    for (const char* command : {"browser_open_tab", "browser_open_window", "browser_navigate"})
      sb.standin_rule(desktop_rule(command).out("{}"));
  }

  void publish_on_wiki(const std::string& mpn) {
    const std::string slug = "page-" + mpn;
    bench_.wiki.answer_json("/api/v1/discover?triggers=" + mpn, Json::array({{{"type", "component"}, {"slug", slug}}}));
    bench_.wiki.page(slug,
                     {{"type", "component"}, {"title", mpn}, {"component", {{"mpn", mpn}}}, {"org", {{"name", "demo"}}}},
                     {mpn + ".step", mpn + ".pdf", mpn + ".kicad_sym", mpn + ".kicad_mod"});
    bench_.wiki.file(slug, mpn + ".step", step_text());
    bench_.wiki.file(slug, mpn + ".pdf", make_pdf(6));
    bench_.wiki.file(slug, mpn + ".kicad_sym", kicad_sym_text(mpn));
    bench_.wiki.file(slug, mpn + ".kicad_mod", kicad_mod_text(mpn));
  }

  // The user clicks the vendor's download button: the bundle lands in the
  // laptop's Downloads and the desktop's watcher reports it once.
  void click_download(const std::string& mpn) {
    ++clicks_;
    const auto& sb = bench_.sb;
    sb.write(sb.desktop_dir() / "Downloads" / (mpn + "-cad.zip"),
             make_zip({{mpn + ".step", step_text()},
                       {mpn + ".kicad_sym", kicad_sym_text(mpn)},
                       {mpn + ".kicad_mod", kicad_mod_text(mpn)},
                       {mpn + "-datasheet.pdf", make_pdf(6)}}));
    sb.standin_rule(desktop_rule("desktop_watch_files")
                        .out(Json{{"files", {{{"path", "Downloads/" + mpn + "-cad.zip"}}}}}.dump())
                        .times(1));
  }

  std::vector<std::string> mpns() const {
    std::vector<std::string> all;
    for (const auto& chip : chips_) all.push_back(chip.mpn);
    return all;
  }
};

TEST_F(HintWalk, ThreeChipsFromThePlanToAPassingGate) {
  const std::vector<std::string> planned = mpns();
  std::vector<std::string> plan_args{"plan"};
  plan_args.insert(plan_args.end(), planned.begin(), planned.end());
  RunResult r = bench_.run(plan_args);
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;

  // The rails hold before any work is done.
  r = bench_.run({"scrape", "open", "LM7805CT", "https://www.ti.com/product/LM7805"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.err, "REFUSED: LM7805CT is not in the active plan")) << r.err;
  const auto windows_before = bench_.desktop_calls("browser_open_window").size();
  r = bench_.run({"refetch", planned[1], "--format", "all", "--source", "lcsc"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.err, "REFUSED: LCSC is the last resort and " + planned[1] + " has not tried ruvo-wiki yet.")) << r.err;
  EXPECT_EQ(bench_.desktop_calls("browser_open_window").size(), windows_before) << "LCSC opened anyway";
  r = bench_.run({"gate"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.err, "gate FAILED: 3 of 3 cards incomplete")) << r.err;

  // From here on the agent only follows the output.
  std::string mpn = planned.front();
  std::string transcript;
  Hint hint = last_hint(r.out + r.err, mpn);
  bool gate_passed = false;
  constexpr int kMaxSteps = 40;
  int steps = 0;
  for (; steps < kMaxSteps && !gate_passed; ++steps) {
    std::vector<std::string> args = hint.command ? *hint.command : std::vector<std::string>{"next-source", mpn};
    for (const auto& w : args)
      if (std::find(planned.begin(), planned.end(), w) != planned.end()) mpn = w;
    if (hint.command && has(hint.line, "click")) click_download(mpn);
    r = bench_.run(args);
    transcript += "$ ruvo-partwell " + joined(args) + "  [exit " + std::to_string(r.exit_code) + "]\n" + r.out + r.err;
    gate_passed = args.front() == "gate" && r.exit_code == 0;
    hint = last_hint(r.out + r.err, mpn);
  }
  ASSERT_TRUE(gate_passed) << "stuck after " << steps << " steps:\n" << transcript;
  EXPECT_EQ(clicks_, 2) << transcript;

  for (const auto& chip : chips_) {
    for (const char* ext : {".pdf", ".step", ".kicad_sym", ".kicad_mod"})
      EXPECT_TRUE(fs::exists(bench_.sb.chip_dir(chip.mpn) / (chip.mpn + ext))) << chip.mpn << ext;
    auto ledger = bench_.ledger(chip.mpn);
    const std::pair<std::string, std::string> winner{chip.on_wiki ? "ruvo-wiki" : "manufacturer", "OK"};
    EXPECT_NE(std::find(ledger.begin(), ledger.end(), winner), ledger.end()) << chip.mpn << "\n" << transcript;
    for (const auto& [source, outcome] : ledger) EXPECT_NE(source, "lcsc") << chip.mpn;
  }
}

}  // namespace
}  // namespace pw::test
