// Files the user already has, in shapes this program did not write: cut
// short, of another kind, with keys it does not know, with integers beyond
// 64 bits, or with the temporary files of a killed writer beside them.
// Whatever the program rewrites, nothing the user had is lost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>

#include "support/fixture_files.h"
#include "support/sandbox.h"

namespace pw::test {
namespace {

// The copies kept beside `file` ("<name>.unreadable-<time>…"), with their content.
std::vector<std::string> kept_copies(const fs::path& file) {
  std::vector<std::string> contents;
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    if (e.path().filename().string().rfind(file.filename().string() + ".unreadable-", 0) == 0)
      contents.push_back(slurp(e.path()));
  return contents;
}

pid_t gone_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(HostileFiles, SideFilesThatAreNotTheirKindAreKeptAsideBeforeAnImport) {
  struct Case {
    std::string provenance, fetch_log;
  };
  const std::vector<Case> cases = {
      {R"({"S1.step": {"discovery_source": "digi)", R"([{"at": 1, "tar)"},  // cut short
      {R"(["not", "a", "map"])", R"({"not": "a list"})"},                     // the other kind
  };
  for (const Case& c : cases) {
    Sandbox sb;
    auto provenance = sb.write_chip_file("S1", "S1-file-provenance.json", c.provenance);
    auto log = sb.write_chip_file("S1", "S1-fetch-log.json", c.fetch_log);
    auto step = sb.write("in/S1.step", step_text());
    auto r = sb.run({"import", step.string(), "--mpn", "S1", "--discovery-source", "mouser", "--no-validate"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(kept_copies(provenance), std::vector<std::string>{c.provenance});
    EXPECT_EQ(kept_copies(log), std::vector<std::string>{c.fetch_log});
    EXPECT_TRUE(Json::parse(sb.read(provenance)).contains("S1.step"));
    EXPECT_EQ(Json::parse(sb.read(log)).size(), 1u);
  }
}

TEST(HostileFiles, ALedgerThatIsNotAListIsKeptAsideBeforeItIsReplaced) {
  Sandbox sb;
  const std::string record = R"({"mpn": "L1", "fetched_via_chain": {"mouser": "by hand"}})";
  auto info = sb.write_chip_file("L1", "info.json", record);
  auto r = sb.run({"heartbeat", "L1", "mouser empty"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(kept_copies(info), std::vector<std::string>{record});
  auto written = Json::parse(sb.read(info));
  ASSERT_TRUE(written["fetched_via_chain"].is_array());
  EXPECT_EQ(written["fetched_via_chain"][0]["source"], "mouser");
}

TEST(HostileFiles, UnknownKeysAndBigIntegersSurviveEveryRewrite) {
  Sandbox sb;
  const std::string big = "123456789012345678901234567890";
  auto projects = sb.write(sb.config_dir() / "projects.json",
                           R"({"projects": {"P": {"name": "P", "mpns": ["A"], "description": "", "created": "1",
                                "board": "rev-b", "budget": )" + big + R"(}}, "active": "P", "schema": 7})");
  auto vault = sb.write(sb.config_dir() / "credentials.json",
                        R"([{"host": "ti", "username": "u", "password": "p", "otp_seed": "JBSW", "since": )" + big +
                            R"(}])");
  auto info = sb.write_chip_file("B1", "info.json", R"({"mpn": "B1", "serial": )" + big + "}");

  ASSERT_EQ(sb.run({"project", "add", "P", "B"}).exit_code, 0);
  ASSERT_EQ(sb.run({"creds", "save", "st", "v", "q"}).exit_code, 0);
  ASSERT_EQ(sb.run({"creds", "save", "ti", "u2", "p2"}).exit_code, 0);  // replaces the entry, keeps its extras
  ASSERT_EQ(sb.run({"heartbeat", "B1", "mouser empty"}).exit_code, 0);

  std::string p = sb.read(projects), v = sb.read(vault), i = sb.read(info);
  for (const auto& [text, what] : {std::pair{p, "projects"}, std::pair{v, "vault"}, std::pair{i, "info"}})
    EXPECT_NE(text.find(": " + big), std::string::npos) << what << ":\n" << text;
  auto store = Json::parse(p);
  EXPECT_EQ(store["schema"], 7);
  EXPECT_EQ(store["projects"]["P"]["board"], "rev-b");
  EXPECT_EQ(store["projects"]["P"]["mpns"], Json::parse(R"(["A","B"])"));
  auto entries = Json::parse(v);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1]["host"], "ti");
  EXPECT_EQ(entries[1]["username"], "u2");
  EXPECT_EQ(entries[1]["otp_seed"], "JBSW");
  EXPECT_TRUE(Json::parse(i)["fetched_via_chain"].is_array());
}

TEST(HostileFiles, TemporariesOfAKilledWriterGoAtTheNextWriteAndAreNeverRead) {
  Sandbox sb;
  pid_t dead = gone_pid();
  auto stale_vault = sb.write(sb.config_dir() / fmt::format(".credentials.json.tmp-{}-0", dead),
                              R"([{"host":"ti","username":"u","password":"half-written-secret"}])");
  ::chmod(stale_vault.c_str(), 0600);
  auto stale_info = sb.write_chip_file("T1", fmt::format(".info.json.tmp-{}-4", dead), "{\"mpn\": \"T1\", \"hal");
  sb.write_chip_file("T1", "info.json", R"({"mpn": "T1"})");

  ASSERT_EQ(sb.run({"creds", "save", "st", "v", "q"}).exit_code, 0);
  EXPECT_FALSE(fs::exists(stale_vault));
  EXPECT_EQ(sb.run({"creds", "list"}).out.find("ti "), std::string::npos);

  auto r = sb.run({"heartbeat", "T1", "mouser empty"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(stale_info));
  for (const auto& e : fs::directory_iterator(sb.chip_dir("T1")))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// Every file under `dir`, with its content, to see that nothing was written.
std::map<std::string, std::string> files_under(const fs::path& dir) {
  std::map<std::string, std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) found[e.path().string()] = slurp(e.path());
  return found;
}

// A chip folder that is a link to a folder outside the library: every command
// that would write into it refuses, naming the folder, and nothing outside
// changes. A link that stays inside the library is still a chip folder.
TEST(HostileFiles, AChipFolderLeadingOutOfTheLibraryTakesNoWrite) {
  Sandbox sb;
  fs::path outside = sb.root() / "elsewhere";
  sb.write(outside / "keep.txt", "the user's own file");
  fs::create_directories(sb.library());
  fs::create_symlink(outside, sb.library() / "OUT1");
  fs::create_symlink(sb.root() / "no-such-folder", sb.library() / "OUT2");  // dangling: writes would create it
  sb.write("in/OUT1.step", step_text());
  sb.write("in/OUT1.kicad_sym", kicad_sym_text("OUT1"));
  const auto before = files_under(outside);

  const std::string step = (sb.root() / "in/OUT1.step").string();
  const std::vector<std::vector<std::string>> commands = {
      {"import", step, "--mpn", "OUT1", "--no-validate"},
      {"import", step},  // the MPN inferred from the file name
      {"import", (sb.root() / "in/OUT1.kicad_sym").string(), "--mpn", "OUT2", "--no-validate"},
      {"describe", "OUT1", "a chip"},
      {"heartbeat", "OUT1", "reading the datasheet"},
      {"validate", "OUT1"},
      {"enrich", "OUT1"},
      {"thumbnails", "--mpn", "OUT1"},
      {"pinmine", "OUT1"},
      {"wiki-fetch", "OUT1"},
      {"fetch", "OUT1"},
      {"refetch", "OUT1", "--format", "step", "--source", "mfr", "--url-only"},
      {"pup-pdf-fetch", "OUT1"},
      {"cse", "OUT1"},
      {"next-source", "OUT1"},
      {"deliver", "OUT1"},
      {"status", "OUT2"},
  };
  for (const auto& args : commands) {
    auto r = sb.run(args);
    std::string shown = fmt::format("{}", fmt::join(args, " "));
    EXPECT_EQ(r.exit_code, 1) << shown << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find("leads outside the library"), std::string::npos) << shown << "\n" << r.err;
    EXPECT_NE(r.err.find("replace the link by the folder it points to"), std::string::npos) << shown;
    EXPECT_EQ(files_under(outside), before) << shown;
    EXPECT_FALSE(fs::exists(sb.root() / "no-such-folder")) << shown;
  }

  // A chip folder linked to another folder inside the library is used as before.
  fs::create_directories(sb.library() / "real-IN1");
  fs::create_directory_symlink("real-IN1", sb.library() / "IN1");
  auto r = sb.run({"import", step, "--mpn", "IN1", "--no-validate"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(sb.library() / "real-IN1" / "IN1.step"));
}

}  // namespace
}  // namespace pw::test
