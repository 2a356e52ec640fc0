// `heartbeat` as the agent and the dashboard see it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <thread>

#include "support/fixture_files.h"
#include "support/sandbox.h"

namespace pw::test {
namespace {

using nlohmann::json;

// A dashboard standing in on the sandbox's port: records each POSTed body.
class RecordingDashboard {
 public:
  // Registers the handler before binding, then binds to the sandbox's own dashboard port on
  // loopback, so the program under test posts here instead of finding nothing. answer_ is sent
  // back for every POST, which lets a test control what the program reads back.
  explicit RecordingDashboard(unsigned short port, std::string answer = R"({"ok":true})") : answer_(std::move(answer)) {
    // The handler runs on the server's worker threads while the test thread reads through bodies()
    // and content_types(), so both vectors are touched only under mutex_.
    server_.Post("/api/activity", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      bodies_.push_back(req.body);
      content_types_.push_back(req.get_header_value("Content-Type"));
      res.set_content(answer_, "application/json");
    });
    EXPECT_TRUE(server_.bind_to_port("127.0.0.1", port));
    // listen_after_bind blocks until stop(), so it gets its own thread.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // stop() must come before join(): the listening thread only returns once the server is stopped,
  // so joining first would hang. Destroying the object also frees the port for the next dashboard
  // on it.
  ~RecordingDashboard() {
    server_.stop();
    thread_.join();
  }
  // Returns a copy taken under the lock, so callers can index it while the server keeps running.
  std::vector<std::string> bodies() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bodies_;
  }
  std::vector<std::string> content_types() {
    std::lock_guard<std::mutex> lock(mutex_);
    return content_types_;
  }

 private:
  const std::string answer_;
  httplib::Server server_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> bodies_, content_types_;
};

// The two lines the program prints when no dashboard accepts the POST; the port comes from the
// sandbox so the text matches its environment.
std::string unreachable_lines(const Sandbox& sb) {
  return "WARN: dashboard unreachable at http://127.0.0.1:" + std::to_string(sb.dashboard_port()) +
         "/api/activity. Heartbeat cached locally.\n"
         "HINT: start the dashboard with `ruvo-partwell app` so users can see live progress\n";
}

TEST(Heartbeat, WithoutADashboardRecordsSeedsAndSucceeds) {
  Sandbox sb;
  // Taken before the run, so the recorded ts must be at least this value.
  auto before = static_cast<std::uint64_t>(std::time(nullptr));
  auto r = sb.run({"heartbeat", "X", "navigating UL"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // rfind(..., 0) == 0 is a starts-with check: the OK line followed directly by the unreachable
  // lines must open the output.
  EXPECT_EQ(r.out.rfind("OK: heartbeat X → navigating UL\n" + unreachable_lines(sb), 0), 0u) << r.out;
  // No desktop bridge here: the scroll is reported, not fatal.
  EXPECT_NE(r.out.find("WARN: could not scroll card X into focus: "), std::string::npos);
  EXPECT_NE(r.out.find("\nHINT: new stub created for X. ALWAYS start at the manufacturer's site"), std::string::npos);
  EXPECT_NE(r.out.find("HINT: Order: Mfr → SnapMagic → Mouser → DigiKey → Arrow → CSE/UL → LCSC."), std::string::npos);

  auto last = json::parse(sb.read(sb.runtime() / "ruvo-partwell-last-heartbeat.json"));
  EXPECT_EQ(last["mpn"], "X");
  EXPECT_EQ(last["stage"], "navigating UL");
  EXPECT_GE(last["ts"].get<std::uint64_t>(), before);
  // Checks the exact bytes and not just the fields: keys in the order mpn, stage, ts, with no
  // spaces. The POST test below relies on this same compact form.
  EXPECT_EQ(sb.read(sb.runtime() / "ruvo-partwell-last-heartbeat.json"),
            "{\"mpn\":\"X\",\"stage\":\"navigating UL\",\"ts\":" + std::to_string(last["ts"].get<std::uint64_t>()) + "}");

  auto seed = json::parse(sb.read(sb.chip_dir("X") / "info.json"));
  // Compared as JSON values, so key order does not matter here; started_at must equal the
  // heartbeat's own ts.
  EXPECT_EQ(seed, json({{"mpn", "X"}, {"stage", "navigating UL"}, {"started_at", last["ts"]}, {"status", "in_progress"}}));

  // The second heartbeat leaves the record and prints no stub lines.
  auto seeded = sb.read(sb.chip_dir("X") / "info.json");
  r = sb.run({"heartbeat", "X", "downloading STEP"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.find("new stub created"), std::string::npos);
  // The file stays byte for byte as seeded, so the new stage "downloading STEP" does not overwrite
  // the stage that was stored first.
  EXPECT_EQ(sb.read(sb.chip_dir("X") / "info.json"), seeded);
}

TEST(Heartbeat, PlaceholderMpnsSeedNothing) {
  Sandbox sb;
  // Both placeholders must run with exit 0 and print no stub hint.
  for (const char* mpn : {"ZZZ", ""}) {
    auto r = sb.run({"heartbeat", mpn, "mouser empty"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find("new stub"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(sb.chip_dir("ZZZ")));
  // Also checks the library's top level, so neither placeholder leaves an info.json there.
  EXPECT_FALSE(fs::exists(sb.library() / "info.json"));
}

TEST(Heartbeat, PostsTheCompactRecordToTheDashboard) {
  Sandbox sb;
  RecordingDashboard dashboard(sb.dashboard_port());
  auto r = sb.run({"heartbeat", "X", "imported"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("dashboard unreachable"), std::string::npos) << r.out;
  auto bodies = dashboard.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  auto last = sb.read(sb.runtime() / "ruvo-partwell-last-heartbeat.json");
  // The POSTed body and the cached last-heartbeat file must be identical byte for byte.
  EXPECT_EQ(bodies[0], last);
  EXPECT_EQ(bodies[0].rfind(R"({"mpn":"X","stage":"imported","ts":)", 0), 0u);
  EXPECT_EQ(dashboard.content_types()[0], "application/json");
}

TEST(Heartbeat, ScrollsTheCardThroughTheDesktop) {
  Sandbox sb;
  sb.add_standin("ruvo-desktop");
  // Answers browser_eval only when its JSON argument carries this sessionId; the reply makes the
  // program report a successful scroll.
  sb.standin_rule(desktop_rule("browser_eval").json({{"sessionId", "ruvo-partwell-dashboard"}}).out(R"({"result":"card"})"));
  auto r = sb.run({"heartbeat", "X1", "probing mouser"});
  EXPECT_NE(r.out.find("OK: scrolled card X1 into focus on dashboard\n"), std::string::npos) << r.out;
  auto calls = sb.standin_calls("ruvo-desktop");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][0], "browser_eval");
  auto arg = json::parse(calls[0][1]);
  // The argument's expr is script text that must embed the MPN as a quoted variable, here X1.
  EXPECT_NE(arg["expr"].get<std::string>().find("var m=\"X1\""), std::string::npos);

  // A bridge that answers with an error prints nothing about the scroll.
  Sandbox quiet;
  quiet.add_standin("ruvo-desktop");
  quiet.standin_rule(desktop_rule("browser_eval").exit(1).err("no such session"));
  r = quiet.run({"heartbeat", "X1", "probing mouser"});
  // Unlike a run with no bridge at all, which prints a WARN about the scroll, a bridge that fails
  // prints no scroll text of any kind.
  EXPECT_EQ(r.out.find("scroll"), std::string::npos) << r.out;
}

TEST(Heartbeat, StageTextsBecomeLedgerEntriesOnce) {
  Sandbox sb;
  auto r = sb.run({"heartbeat", "X1", "mouser empty"});
  // The first stage text that names a source and an outcome is added to the card's
  // fetched_via_chain ledger, and the message points to next-source.
  EXPECT_NE(r.out.find("OK: chain mouser → empty recorded for X1 (run `ruvo-partwell next-source X1` to see what's next)\n"),
            std::string::npos)
      << r.out;
  // The same source and outcome in different case and wording count as a duplicate, so no second
  // entry and no OK line.
  r = sb.run({"heartbeat", "X1", "Mouser: empty again"});
  EXPECT_EQ(r.out.find("OK: chain"), std::string::npos) << r.out;
  auto chain = json::parse(sb.read(sb.chip_dir("X1") / "info.json"))["fetched_via_chain"];
  ASSERT_EQ(chain.size(), 1u);
  // The single entry keeps the note in the wording of the first heartbeat.
  EXPECT_EQ(chain[0]["note"], "mouser empty");
}

TEST(Heartbeat, WarnsWhenPhasesAreSkipped) {
  Sandbox sb;
  auto r = sb.run({"heartbeat", "X1", "imported"});  // the first phased stage never warns
  EXPECT_EQ(r.out.find("stage jumped"), std::string::npos);
  r = sb.run({"heartbeat", "X1", "probing mouser"});
  EXPECT_EQ(r.out.find("stage jumped"), std::string::npos);
  r = sb.run({"heartbeat", "X1", "downloading STEP"});
  // Phases go 1 (probing) to 3 (downloading), so the warning names both numbers and the skipped
  // stages in between.
  EXPECT_NE(r.out.find("WARN: stage jumped 1→3 for X1 (probing→downloading) — skipped intermediate stages. Did the "
                       "file actually land? Did you heartbeat \"downloading\" / \"pulling\" / \"importing\"?\n"),
            std::string::npos)
      << r.out;
  // The per-MPN stage file holds the last phased stage, which the next heartbeat compares against.
  EXPECT_EQ(sb.read(sb.runtime() / "ruvo-partwell-stage-X1.json"), R"({"phase":3,"stage":"downloading STEP"})");
  r = sb.run({"heartbeat", "X1", "stuck — needs login"});  // no phase: the stage file stays
  EXPECT_EQ(sb.read(sb.runtime() / "ruvo-partwell-stage-X1.json"), R"({"phase":3,"stage":"downloading STEP"})");
  r = sb.run({"heartbeat", "Y1", "probing mouser"});
  r = sb.run({"heartbeat", "Y1", "found it"});
  // A stage with no phase after probing causes no jump warning. Y1 has its own stage file, so X1's
  // phase 3 plays no part.
  EXPECT_EQ(r.out.find("stage jumped"), std::string::npos);
}

// FULL1 gets all four files; PART1 has no .kicad_mod, so the library holds 2 cards and 1 is
// incomplete.
void write_full_and_part(const Sandbox& sb) {
  sb.write_chip_file("FULL1", "FULL1.pdf", make_pdf(3));
  sb.write_chip_file("FULL1", "FULL1.step", step_text());
  sb.write_chip_file("FULL1", "FULL1.kicad_sym", kicad_sym_text());
  sb.write_chip_file("FULL1", "FULL1.kicad_mod", kicad_mod_text());
  sb.write_chip_file("PART1", "PART1.pdf", make_pdf(3));
  sb.write_chip_file("PART1", "PART1.step", step_text());
  sb.write_chip_file("PART1", "PART1.kicad_sym", kicad_sym_text());
}

// The expected three-line block. counts is "incomplete/total", e.g. "1/2" for the files written
// above.
std::string incomplete_lines(const std::string& mpn, const std::string& missing, const std::string& counts) {
  return "\nWARN: card " + mpn + " is INCOMPLETE — missing: " + missing + "\nHINT: do NOT claim done on " + mpn +
         ". Walk the ladder for each missing piece. `ruvo-partwell gate` for full status.\nWARN: " + counts +
         " cards in library are still incomplete (run `ruvo-partwell gate` to see all).\n";
}

// The library path goes through json(...).dump() so it is quoted and escaped; counts must begin
// with a comma because it is pasted in before the closing brace.
std::string counted_answer(const fs::path& library, const std::string& counts) {
  return R"({"ok":true,"library":)" + json(library.string()).dump() + counts + "}";
}

TEST(Heartbeat, NagsAboutIncompleteCards) {
  Sandbox sb;
  write_full_and_part(sb);
  auto r = sb.run({"heartbeat", "PART1", "probing mouser"});
  // PART1's missing piece is named by its file kind, and the library count 1/2 comes from the
  // folders.
  EXPECT_NE(r.out.find(incomplete_lines("PART1", "KiCad .kicad_mod", "1/2")), std::string::npos) << r.out;
  r = sb.run({"heartbeat", "FULL1", "imported"});
  // A complete card gets no per-card warning, but the library-wide count still shows.
  EXPECT_EQ(r.out.find("is INCOMPLETE"), std::string::npos);
  EXPECT_NE(r.out.find("WARN: 1/2 cards in library are still incomplete"), std::string::npos);

  // A dashboard whose answer holds no counts for this library: the folders
  // are counted here, as without a dashboard.
  for (const std::string& answer : {std::string(R"({"ok":true})"), std::string("<html>busy</html>"),
                                    counted_answer(sb.root() / "elsewhere", R"(,"cards":9,"incomplete":9)")}) {
    // Each of the three answers (no counts, not JSON, counts for another library) still receives
    // the POST, yet the 1/2 from the folders is printed.
    RecordingDashboard dashboard(sb.dashboard_port(), answer);
    r = sb.run({"heartbeat", "PART1", "probing mouser"});
    EXPECT_EQ(dashboard.bodies().size(), 1u);
    EXPECT_NE(r.out.find(incomplete_lines("PART1", "KiCad .kicad_mod", "1/2")), std::string::npos)
        << answer << "\n" << r.out;
  }
}

// A dashboard serving this library counted for the heartbeat: its figures
// are printed, not what the folders would give.
TEST(Heartbeat, TakesTheCountsFromADashboardServingItsLibrary) {
  Sandbox sb;
  write_full_and_part(sb);
  // alias is a link to the library, so a dashboard naming it names the same library.
  fs::create_directory_symlink(sb.library(), sb.root() / "alias");
  {
    // Inner scope: this dashboard is destroyed, freeing the port, before the second one binds it.
    RecordingDashboard dashboard(sb.dashboard_port(),
                                 counted_answer(sb.root() / "alias", R"(,"cards":7,"incomplete":3,"missing":["STEP"])"));
    auto r = sb.run({"heartbeat", "PART1", "probing mouser"});
    // The dashboard's figures win: the missing list reads STEP and the count 3/7, even though the
    // folders show .kicad_mod missing and 1/2.
    EXPECT_NE(r.out.find(incomplete_lines("PART1", "STEP", "3/7")), std::string::npos) << r.out;
  }
  // This dashboard names the library by its real path and reports 0 incomplete.
  RecordingDashboard dashboard(sb.dashboard_port(), counted_answer(sb.library(), R"(,"cards":2,"incomplete":0)"));
  auto r = sb.run({"heartbeat", "PART1", "probing mouser"});
  // With the dashboard's 0, both the per-card and the library-wide warnings disappear, although
  // PART1 on disk still lacks a file.
  EXPECT_EQ(r.out.find("INCOMPLETE"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("still incomplete"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace pw::test
