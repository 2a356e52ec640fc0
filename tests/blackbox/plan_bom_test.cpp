// plan --bom: a batch planned from a board's bill of materials.
#include <sys/inotify.h>
#include <unistd.h>

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/sandbox.h"
#include "support/stub_dashboard.h"

namespace pw::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Routes browser use to the pup setting and keeps a stub dashboard listening on the sandbox's
// port. The stub lives until this function returns, which is after the run completes, so the plan
// finds a dashboard up. "plan" is put ahead of the caller's arguments.
RunResult plan(Sandbox& sb, std::vector<std::string> args) {
  sb.set_env("PARTWELL_BROWSER", "pup");
  StubDashboard dashboard(sb.dashboard_port());
  args.insert(args.begin(), "plan");
  return sb.run(args);
}

// The plan's own lines, without the heartbeat output sent for each MPN.
std::string plan_lines(const std::string& out) {
  // Drops empty lines and lines starting "OK: ", "WARN: " or "HINT: "; every kept line gets a
  // newline back, including a last line that had none.
  std::string kept;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line.rfind("OK: ", 0) != 0 && line.rfind("WARN: ", 0) != 0 && line.rfind("HINT: ", 0) != 0)
      kept += line + "\n";
  return kept;
}

// Returns the mpns array of the named project in projects.json. "batch" is the name plan uses when
// no --name is given.
nlohmann::json planned(const Sandbox& sb, const std::string& name = "batch") {
  return nlohmann::json::parse(sb.read(sb.config_dir() / "projects.json"))["projects"][name]["mpns"];
}

// The rows cover a quoted field holding a comma, CRLF line ends, an MPN on two rows, a DNP row, a
// row with a blank MPN and one cell holding two MPNs split at the semicolon. Together they yield 4
// distinct MPNs, with one DNP row and one blank skipped.
TEST(PlanBom, ReadsTheBomThenPlansLikeTypedMpns) {
  Sandbox sb;
  const auto bom = sb.write("board.csv",
                            "\xef\xbb\xbf"
                            "Designator,Qty,Mfr. Part #,Description\r\n"
                            "U1,1,TPS62840YBGR,\"Buck, 750 mA\"\r\n"
                            "\"R1,R2\",2,RC0603FR-0710KL,10k\r\n"
                            "R3,1,RC0603FR-0710KL,10k\r\n"
                            "C9,1,GRM188R61A475KE15D,DNP\r\n"
                            "TP1,1,,test point\r\n"
                            "U2,1,\"LM358DR; LM358DT\",dual op-amp\r\n");
  auto r = plan(sb, {"--bom", bom.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("read 4 MPNs from " + bom.string() +
                               " (column \"Mfr. Part #\"); skipped 1 DNP row, 1 blank\n"));
  EXPECT_THAT(r.out, HasSubstr("PLAN 'batch' — 4 chip(s) queued"));
  EXPECT_THAT(plan_lines(r.out), HasSubstr("  1. TPS62840YBGR\n  2. RC0603FR-0710KL\n  3. LM358DR\n  4. LM358DT\n"));
  EXPECT_EQ(planned(sb), nlohmann::json({"TPS62840YBGR", "RC0603FR-0710KL", "LM358DR", "LM358DT"}));
  // Planned cards were seeded exactly as for typed MPNs.
  EXPECT_TRUE(std::filesystem::exists(sb.chip_dir("LM358DT") / "info.json"));
  // The DNP row is skipped before seeding, so no chip directory exists for it.
  EXPECT_FALSE(std::filesystem::exists(sb.chip_dir("GRM188R61A475KE15D")));
}

// The first BOM is tab-separated and the second semicolon-separated. Typed MPNs come first in
// their given order, then each BOM in turn, and an MPN already queued is not added again: LM358DR
// from a.tsv and AP2112K-3.3TRG1 from b.csv are dropped.
TEST(PlanBom, TypedMpnsComeFirstAndSeveralBomsMerge) {
  Sandbox sb;
  const auto a = sb.write("a.tsv", "Ref\tMPN\nU1\tLM358DR\nU2\tAP2112K-3.3TRG1\n");
  const auto b = sb.write("b.csv", "Ref;Manufacturer Part Number\nU1;AP2112K-3.3TRG1\nU9;NRF52840-QIAA-R\n");
  auto r = plan(sb, {"X1", "--bom", a.string(), "LM358DR", "--bom", b.string(), "--name", "board"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(planned(sb, "board"), nlohmann::json({"X1", "LM358DR", "AP2112K-3.3TRG1", "NRF52840-QIAA-R"}));
}

TEST(PlanBom, BadEntriesAreNamedAndSkippedNotFatal) {
  Sandbox sb;
  const auto bom = sb.write("board.csv", "Ref,MPN\nU1,LM358DR\nU2,../../x\n");
  auto r = plan(sb, {"--bom", bom.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("WARN: skipped \"../../x\" (" + bom.string() + " line 3): not a usable MPN\n"));
  EXPECT_EQ(planned(sb), nlohmann::json({"LM358DR"}));
}

// Two headers both read as part-number columns, so the BOM is refused, and stderr lists the
// candidates in header order with the option that picks one.
TEST(PlanBom, AmbiguousColumnsNeedBomColumn) {
  Sandbox sb;
  const auto bom = sb.write("board.csv", "Ref,MPN,Manufacturer Part Number\nU1,LM358DR,LM358DT\n");
  auto r = plan(sb, {"--bom", bom.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: reading the BOM " + bom.string() +
                       "\n\nCaused by:\n"
                       "    the BOM has several part-number columns: \"MPN\", \"Manufacturer Part Number\"\n"
                       "    pick one with --bom-column <NAME>\n");
  // Nothing was planned.
  EXPECT_FALSE(std::filesystem::exists(sb.config_dir() / "projects.json"));

  // The column name is matched without regard to case: the lower-case spelling picks "Manufacturer
  // Part Number".
  r = plan(sb, {"--bom", bom.string(), "--bom-column", "manufacturer part number"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(planned(sb), nlohmann::json({"LM358DT"}));
}

// A BOM with no part-number column falls back to its Value column, and the output warns about it.
TEST(PlanBom, ValueColumnIsALastResortWithAWarning) {
  Sandbox sb;
  const auto bom = sb.write("board.csv", "Reference,Value\nU1,LM358DR\n");
  auto r = plan(sb, {"--bom", bom.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("(column \"Value\")"));
  EXPECT_THAT(r.out, HasSubstr("WARN: " + bom.string() + " has no part-number column"));
}

// --bom-column without any --bom is a usage error (exit 2), not a runtime failure (exit 1).
TEST(PlanBom, UsageAndFileErrors) {
  Sandbox sb;
  // --bom-column means nothing without a BOM.
  EXPECT_EQ(plan(sb, {"A", "--bom-column", "MPN"}).exit_code, 2);
  auto missing = plan(sb, {"--bom", (sb.root() / "nope.csv").string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("Error: reading the BOM " + (sb.root() / "nope.csv").string()));
  // A BOM with nothing to order plans nothing.
  const auto empty = sb.write("empty.csv", "Ref,MPN\nTP1,\n");
  // The only row has a blank MPN, so the read reports 0 MPNs and the plan then fails as if none
  // were typed, printing no PLAN header.
  auto r = plan(sb, {"--bom", empty.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("read 0 MPNs from"));
  EXPECT_THAT(r.err, HasSubstr("no MPNs given."));
  EXPECT_THAT(r.out, Not(HasSubstr("PLAN '")));
}

// A BOM over a size or MPN-count limit is refused whole: no project, no card.
TEST(PlanBom, LimitsRefuseTheWholeBom) {
  // A case lists environment settings, BOM text and typed MPNs; refusal is the expected "Caused
  // by" line.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> settings;
    std::string bom;
    std::vector<std::string> typed;
    std::string refusal;  // empty: the plan goes through
  };
  // The loop stops at the first size above 1 << 20 = 1048576 bytes, so the BOM is just past the 1
  // MB limit set in the first case.
  std::string big = "Ref,MPN\n";
  while (big.size() <= (1u << 20)) big += "U1,LM358DR\n";
  // In "at the MPN limit" the fourth row repeats A1, so 3 distinct MPNs equal the limit and are
  // accepted. In "typed MPNs count too", 2 typed plus 2 from the BOM make 4. A setting that is not
  // a number falls back to a default that admits 4 MPNs.
  const std::vector<Case> cases = {
      {"over the size limit", {{"PARTWELL_BOM_MAX_MB", "1"}}, big, {},
       "board.csv holds " + std::to_string(big.size()) +
           " bytes, over the BOM size limit of 1 MB (setting PARTWELL_BOM_MAX_MB)"},
      {"over the MPN limit", {{"PARTWELL_BOM_MAX_MPNS", "3"}}, "Ref,MPN\nU1,A1\nU2,A2\nU3,A3\nU4,A4\n", {},
       "the plan would queue 4 MPNs, over the limit of 3 (setting PARTWELL_BOM_MAX_MPNS)"},
      {"typed MPNs count too", {{"PARTWELL_BOM_MAX_MPNS", "3"}}, "Ref,MPN\nU1,A1\nU2,A2\n", {"B1", "B2"},
       "the plan would queue 4 MPNs, over the limit of 3 (setting PARTWELL_BOM_MAX_MPNS)"},
      {"at the MPN limit", {{"PARTWELL_BOM_MAX_MPNS", "3"}}, "Ref,MPN\nU1,A1\nU2,A2\nU3,A3\nU4,A1\n", {}, ""},
      {"a setting that is no number keeps the default", {{"PARTWELL_BOM_MAX_MPNS", "many"}},
       "Ref,MPN\nU1,A1\nU2,A2\nU3,A3\nU4,A4\n", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own sandbox, so settings and stores do not carry between cases.
    Sandbox sb;
    for (const auto& [name, value] : c.settings) sb.set_env(name, value);
    const auto bom = sb.write("board.csv", c.bom);
    std::vector<std::string> args = c.typed;
    // Typed MPNs go ahead of --bom, as in the order checked earlier.
    args.insert(args.end(), {"--bom", bom.string()});
    auto r = plan(sb, args);
    if (c.refusal.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.exit_code, 1);
    // The refusal uses the same "reading the BOM" error and "Caused by" layout as a parse failure.
    EXPECT_EQ(r.err, "Error: reading the BOM " + bom.string() + "\n\nCaused by:\n    " + c.refusal + "\n");
    EXPECT_FALSE(std::filesystem::exists(sb.config_dir() / "projects.json"));
    // A1 is in every refused BOM, so its missing directory shows no card was seeded before the
    // refusal.
    EXPECT_FALSE(std::filesystem::exists(sb.chip_dir("A1")));
    EXPECT_THAT(r.out, Not(HasSubstr("PLAN '")));
  }
}

// Names of files renamed into `dir` while the watch was open (how every
// atomic write lands).
class RenameWatch {
 public:
  // The directory is created before the watch is added, because inotify can only watch a path that
  // exists. IN_NONBLOCK makes read return -1 once the queue is drained instead of blocking.
  // IN_MOVED_TO reports only files renamed into the directory.
  explicit RenameWatch(const std::filesystem::path& dir) : fd_(inotify_init1(IN_NONBLOCK)) {
    std::filesystem::create_directories(dir);
    inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
  }
  ~RenameWatch() { close(fd_); }
  // Drains every queued event. Each record is an inotify_event header followed by len bytes of
  // name, so the cursor advances by the sum of the two. Events with len 0 carry no file name and
  // are skipped.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    // The buffer is aligned for inotify_event because records are read in place through a cast.
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        if (event->len) out.emplace_back(event->name);
        p += sizeof(inotify_event) + event->len;
      }
    return out;
  }

 private:
  int fd_;
};

// Sixty rows are enough to show the cost does not grow with the BOM. Only the first MPN gets a
// heartbeat, and projects.json is renamed into place exactly once.
TEST(PlanBom, ALongBomIsPlannedWithOneWriteAndOneHeartbeat) {
  Sandbox sb;
  std::string text = "Ref,MPN\n", listed;
  std::vector<std::string> mpns;
  for (int i = 1; i <= 60; ++i) {
    mpns.push_back("PART-" + std::to_string(i));
    text += "U" + std::to_string(i) + "," + mpns.back() + "\n";
    listed += "  " + std::to_string(i) + ". " + mpns.back() + "\n";
  }
  const auto bom = sb.write("board.csv", text);
  // The watch opens before the run, so every rename made during the plan is queued for names().
  RenameWatch watch(sb.config_dir());
  auto r = plan(sb, {"--bom", bom.string(), "--name", "board"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto renamed = watch.names();
  EXPECT_EQ(std::count(renamed.begin(), renamed.end(), "projects.json"), 1) << ::testing::PrintToString(renamed);
  std::size_t beats = 0;
  // Counts occurrences; ++at steps past each match so the next find starts after it.
  for (std::size_t at = 0; (at = r.out.find("OK: heartbeat ", at)) != std::string::npos; ++at) ++beats;
  EXPECT_EQ(beats, 1u) << r.out;
  EXPECT_THAT(r.out, HasSubstr("OK: heartbeat PART-1 → planned\n"));
  EXPECT_THAT(plan_lines(r.out), HasSubstr("PLAN 'board' — 60 chip(s) queued (the user sees these as planned cards "
                                           "now):\n" + listed + "Now source them"));
  EXPECT_EQ(planned(sb, "board"), nlohmann::json(mpns));
  EXPECT_EQ(nlohmann::json::parse(sb.read(sb.config_dir() / "projects.json"))["active"], "board");
  // Every card was seeded as planned, as the heartbeat would have.
  for (const auto& mpn : mpns)
    EXPECT_EQ(nlohmann::json::parse(sb.read(sb.chip_dir(mpn) / "info.json"))["stage"], "planned") << mpn;
}

}  // namespace
}  // namespace pw::test
