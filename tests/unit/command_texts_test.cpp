// Every `ruvo-partwell …` line that a text shows the agent must be one the
// program accepts: the skill and its playbooks, the README, the sourcing
// guide of the dashboard, and every message the sources can print. A renamed
// command or option then cannot leave a stale instruction behind.
#include <cctype>
#include <filesystem>
#include <regex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/run.h"
#include "skill/skill_files.h"
#include "skill/sourcing_guide.h"
#include "support/quoted_commands.h"
#include "support/sandbox.h"
#include "test_paths.h"

namespace pw::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const fs::path kSourceDir = PARTWELL_SOURCE_DIR;

// One line per quoted command the real parser refuses.
std::vector<std::string> refused(const std::vector<QuotedCommand>& commands) {
  std::vector<std::string> problems;
  // accept_bare_command is true, so a group or command named alone, such as "scrape", passes as
  // prose. Any line with arguments must parse in full.
  for (const auto& c : commands)
    if (auto error = cli::usage_error(c.args, /*accept_bare_command=*/true))
      problems.push_back(c.where + ": `" + c.text + "`: " + *error);
  return problems;
}

// Collects the main skill file first, then each playbook, so every skill text is checked the same
// way.
std::vector<const SkillFile*> all_skill_files() {
  std::vector<const SkillFile*> files{&skill_main_file()};
  for (const auto& p : skill_playbooks()) files.push_back(&p);
  return files;
}

// Reads front() of each command's words, so every quoted command must carry at least one word
// after the program name.
std::set<std::string> verbs(const std::vector<QuotedCommand>& commands) {
  std::set<std::string> out;
  for (const auto& c : commands) out.insert(c.args.front());
  return out;
}

TEST(CommandTexts, ExtractionFindsCommandLinesAndLeavesProse) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::vector<std::string>> expected;
  };
  // In Markdown, only inline code and lines of fenced blocks count, and a bare program name is
  // prose. A "$" prompt and a trailing "#" comment are dropped, a backslash joins continued lines,
  // brackets and "..." of optional parts vanish, and an angle-bracket placeholder or quoted text
  // stays one word.
  const Case markdown[] = {
      {"inline code", "Run `ruvo-partwell gate --mpn X` before done.", {{"gate", "--mpn", "X"}}},
      {"prose mention", "ruvo-partwell files each part; `ruvo-partwell` alone is the program.", {}},
      {"fenced block, prompt and comment",
       "```sh\n$ ruvo-partwell plan A B   # queue\nls ~/Downloads\nruvo-partwell heartbeat A \"trying mouser\"\n```\n",
       {{"plan", "A", "B"}, {"heartbeat", "A", "trying mouser"}}},
      {"continued line", "```\nruvo-partwell import a.zip \\\n  --mpn A\n```\n", {{"import", "a.zip", "--mpn", "A"}}},
      {"placeholders and optional parts", "`ruvo-partwell plan <MPN1> <MPN2> ... [--name <plan>]`",
       {{"plan", "<MPN1>", "<MPN2>", "--name", "<plan>"}}},
      {"a placeholder of several words is one value",
       "`ruvo-partwell pull '<desktop path>' --mpn <MPN> --source-url <the vendor's page>`",
       {{"pull", "<desktop path>", "--mpn", "<MPN>", "--source-url", "<the vendor's page>"}}},
      {"single quotes keep a script whole", "`ruvo-partwell scrape eval X 'document.title + \" x\"'`",
       {{"scrape", "eval", "X", "document.title + \" x\""}}},
  };
  for (const auto& c : markdown) {
    std::vector<std::vector<std::string>> got;
    for (const auto& q : commands_in_markdown(c.text, "t.md")) got.push_back(q.args);
    EXPECT_EQ(got, c.expected) << c.name;
  }

  // In printed text, a command counts after "HINT:" or at the start of an indented line. "[more
  // MPNs...]" loses its brackets and dots and splits into "more" and "MPNs".
  const Case printed[] = {
      {"after HINT:", "HINT: ruvo-partwell serve   (then retry) — home base.", {{"serve"}}},
      {"indented output line", "\n  ruvo-partwell next-source <MPN>   # the next step", {{"next-source", "<MPN>"}}},
      {"a refusal's hint with optional words", "REFUSED: no plan.\n  HINT: ruvo-partwell plan X [more MPNs...]   then source.",
       {{"plan", "X", "more", "MPNs"}}},
      {"prose at the start of a line", "ruvo-partwell viewer listening on http://127.0.0.1:1", {}},
      {"prose mid-sentence", "the user enters creds ONCE, ruvo-partwell can re-login", {}},
  };
  for (const auto& c : printed) {
    std::vector<std::vector<std::string>> got;
    for (const auto& q : commands_in_text(c.text, "t")) got.push_back(q.args);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(CommandTexts, ExtractionReadsCppLiteralsAsTheProgramPrintsThem) {
  const std::string source = R"cpp(
    // "ruvo-partwell gate --nonsense" in a comment is not printed
    char q = '"';
    out.hint("ruvo-partwell status {} to see it", mpn);
    out.line("ruvo-partwell viewer listening on {}", url);
    out.hint("re-run `ruvo-partwell gate{}` after each round", strict ? " --strict" : "");
    auto msg = fmt::format("HINT: ruvo-partwell plan {0} "
                           "--name {1}", mpn, name);
    out.hint("look: `ruvo-partwell heartbeat {} \"probing <vendor>.com\"` now", mpn);
    Error(fmt::format("`ruvo-partwell {}` is not built yet", command));
    auto raw = R"(see `ruvo-partwell sources`)";
  )cpp";
  std::vector<std::vector<std::string>> got;
  std::vector<std::string> where;
  for (const auto& q : commands_in_cpp(source, "x.cpp")) {
    got.push_back(q.args);
    where.push_back(q.where);
  }
  // Each {} or {n} placeholder in the format strings reads as the word X. The one glued to "gate"
  // adds nothing, and adjacent literals are joined. The comment, the "listening" prose line and
  // the command that is only a placeholder yield nothing; the raw string counts.
  EXPECT_THAT(got, ElementsAre(ElementsAre("status", "X"), ElementsAre("gate"), ElementsAre("plan", "X", "--name", "X"),
                               ElementsAre("heartbeat", "X", "probing <vendor>.com"), ElementsAre("sources")));
  EXPECT_EQ(where.front(), "x.cpp:4");
}

TEST(CommandTexts, AMisspelledOrMisusedLineIsRefusedWithItsPlace) {
  // The same check the tests below run on the real texts, on planted lines.
  const std::string planted =
      "# A playbook\n"
      "Import with `ruvo-partwell import a.zip --mpn X --discovery-source digikey`.\n"
      "Then `ruvo-partwell import a.zip --mpn X --dicovery-source digikey`.\n"
      "```\n"
      "ruvo-partwell refetch X --source mouser     # --format is required\n"
      "ruvo-partwell heartbeet X \"trying mouser\"\n"
      "ruvo-partwell gate --mpn A --mpn B\n"
      "ruvo-partwell next-source X Y\n"
      "ruvo-partwell scrape\n"
      "```\n";
  const auto problems = refused(commands_in_markdown(planted, "planted.md"));
  ASSERT_EQ(problems.size(), 5u) << ::testing::PrintToString(problems);
  EXPECT_THAT(problems[0], HasSubstr("planted.md:3"));
  EXPECT_THAT(problems[0], HasSubstr("--dicovery-source"));
  EXPECT_THAT(problems[0], HasSubstr("--discovery-source"));  // the suggestion
  EXPECT_THAT(problems[1], HasSubstr("planted.md:5"));
  EXPECT_THAT(problems[2], HasSubstr("heartbeet"));
  EXPECT_THAT(problems[3], HasSubstr("--mpn"));
  EXPECT_THAT(problems[4], HasSubstr("planted.md:8"));

  // A bare group mention is prose; only a line with arguments must parse.
  EXPECT_EQ(cli::usage_error({"scrape"}, true), std::nullopt);
  EXPECT_NE(cli::usage_error({"scrape"}, false), std::nullopt);
  EXPECT_EQ(cli::usage_error({"import"}, true), std::nullopt);
  // "heartbeat X" has an argument, so it is no bare mention and must parse in full, which it does
  // not.
  EXPECT_NE(cli::usage_error({"heartbeat", "X"}, true), std::nullopt);
}

TEST(CommandTexts, SkillAndPlaybooksQuoteOnlyRealCommands) {
  std::vector<QuotedCommand> all;
  for (const SkillFile* f : all_skill_files()) {
    auto found = commands_in_markdown(f->text, "skill/" + std::string(f->path));
    all.insert(all.end(), found.begin(), found.end());
  }
  EXPECT_THAT(refused(all), IsEmpty());
  // The skill teaches the rules the program enforces, by the commands that
  // enforce them.
  const auto skill_verbs = verbs(commands_in_markdown(skill_main_file().text, "SKILL.md"));
  // Each of these verbs must appear at least once in SKILL.md itself; the playbooks do not count
  // for this check.
  for (const char* verb : {"plan", "mfr-probe", "next-source", "heartbeat", "gate", "sources", "selfcheck", "hint",
                           "import", "install"})
    EXPECT_TRUE(skill_verbs.count(verb)) << "SKILL.md never shows `ruvo-partwell " << verb << " …`";
}

TEST(CommandTexts, ReadmeQuotesOnlyRealCommands) {
  const std::string readme = slurp(kSourceDir / "README.md");
  // A missing or empty README fails here instead of passing with nothing quoted.
  ASSERT_FALSE(readme.empty());
  const auto commands = commands_in_markdown(readme, "README.md");
  EXPECT_FALSE(commands.empty());
  EXPECT_THAT(refused(commands), IsEmpty());
}

TEST(CommandTexts, SourcingGuideQuotesOnlyRealCommands) {
  std::vector<QuotedCommand> commands;
  std::size_t cmds = 0;
  const OrderedJson guide = sourcing_guide();
  // Every concern's rule and every step's detail are scanned as printed text. A step's cmd is
  // checked whole, and only when it starts with the program name.
  for (const auto& concern : guide["concerns"]) {
    auto rule = commands_in_text(concern["rule"].get<std::string>(), "/api/sources rule");
    commands.insert(commands.end(), rule.begin(), rule.end());
    for (const auto& step : concern["steps"]) {
      auto detail = commands_in_text(step["detail"].get<std::string>(), "/api/sources detail");
      commands.insert(commands.end(), detail.begin(), detail.end());
      if (!step.contains("cmd")) continue;
      const std::string cmd = step["cmd"].get<std::string>();
      // rfind at position 0 works as a prefix test.
      if (cmd.rfind("ruvo-partwell ", 0) != 0) continue;  // the maker's other tools
      ++cmds;
      commands.push_back({"/api/sources cmd", cmd, command_words(cmd)});
    }
  }
  EXPECT_GE(cmds, 3u);
  EXPECT_THAT(refused(commands), IsEmpty());
}

TEST(CommandTexts, EveryMessageInTheSourcesQuotesOnlyRealCommands) {
  std::vector<QuotedCommand> commands;
  // Every .cpp and .h file under src is read. The place shown is the path relative to the source
  // folder.
  for (const auto& entry : fs::recursive_directory_iterator(kSourceDir / "src")) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    auto found = commands_in_cpp(slurp(entry.path()), fs::relative(entry.path(), kSourceDir).string());
    commands.insert(commands.end(), found.begin(), found.end());
  }
  // Sentences the program prints word for word that only look like a command
  // line ("step 3: ruvo-partwell will auto-pull the download").
  const std::set<std::string> prose = {"ruvo-partwell will auto-pull the download"};
  std::erase_if(commands, [&](const QuotedCommand& c) { return prose.count(c.text) > 0; });
  // The hints of plan, next-source, selfcheck and the refusals are among them.
  EXPECT_GE(commands.size(), 40u);
  const auto quoted = verbs(commands);
  for (const char* verb : {"plan", "mfr-probe", "next-source", "heartbeat", "gate", "selfcheck", "serve"})
    EXPECT_TRUE(quoted.count(verb)) << verb;
  EXPECT_THAT(refused(commands), IsEmpty());
}

// Host names in the texts: each must be one of the program's own table of
// vendor domains (or a host below one), so the texts and the code never
// send the agent to different sites.
std::vector<std::string> hosts_in(std::string_view text) {
  static const std::regex host(R"(\b(?:[a-z0-9-]+\.)+(?:com|co|dev|net|org|io|cn|jp|de|eu|uk|tw)\b)",
                               std::regex::icase);
  std::vector<std::string> out;
  const std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), host); it != std::sregex_iterator(); ++it)
    out.push_back(it->str());
  return out;
}

std::vector<std::string> unknown_hosts(std::string_view text, const std::vector<std::string>& table) {
  std::vector<std::string> unknown;
  for (const auto& h : hosts_in(text)) {
    std::string lower = h;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool known = false;
    for (const auto& d : table)
      if (lower == d || (lower.size() > d.size() && lower.compare(lower.size() - d.size() - 1, d.size() + 1,
                                                                  "." + d) == 0))
        known = true;
    if (!known) unknown.push_back(h);
  }
  return unknown;
}

std::vector<std::string> web_domain_table() {
  // Read from the header itself, so a domain added there is known here.
  const std::string header = slurp(kSourceDir / "src" / "sourcing" / "web_domains.h");
  // Every quoted lowercase literal in that header with a dot and a letter ending is taken as a
  // domain.
  static const std::regex literal(R"re("([a-z0-9.-]+\.[a-z]+)")re");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(header.begin(), header.end(), literal); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1].str());
  return out;
}

TEST(CommandTexts, VendorDomainsInTheSkillComeFromTheProgramsTable) {
  const auto table = web_domain_table();
  // The lower bound fails the test if the header moves or its literals stop matching, instead of
  // letting every host come out unknown.
  ASSERT_GE(table.size(), 20u);
  EXPECT_THAT(unknown_hosts("Open www.mouser.com, then ti.com and the wiki.ruvo.dev page; not octopart.com.", table),
              ElementsAre("octopart.com"));
  for (const SkillFile* f : all_skill_files())
    EXPECT_THAT(unknown_hosts(f->text, table), IsEmpty()) << f->path;
}

}  // namespace
}  // namespace pw::test
