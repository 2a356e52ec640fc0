// plan, the project group and the plan guard, as the agent meets them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/sandbox.h"
#include "support/stub_dashboard.h"

namespace pw::test {
namespace {

// Trailer printed after the queue list; its leading newline makes the blank line that plan_lines
// drops.
const std::string kNextSteps =
    "\nNow source them — manufacturer-first, and every verb heartbeats live to the dashboard:\n"
    "  ruvo-partwell mfr-probe <MPN>     # required first source (the maker)\n"
    "  ruvo-partwell next-source <MPN>   # the next ladder step to try\n"
    "  ruvo-partwell gate                # refuses 'done' while any card is incomplete\n";

// "{port}" stands for the dashboard port and is filled in by dashboard_down.
const std::string kDashboardDown =
    "Error: REFUSED: the dashboard isn't reachable on :{port}, so the user would get no working-status insight.\n"
    "  HINT: ruvo-partwell serve   (then retry) — the dashboard is the user's home base.\n";

std::string dashboard_down(const Sandbox& sb) {
  std::string text = kDashboardDown;
  // Replaces 6 characters, the length of "{port}", with the sandbox's port.
  return text.replace(text.find("{port}"), 6, std::to_string(sb.dashboard_port()));
}

// The plan's own lines: the heartbeat sent for each MPN ("OK:", "WARN:",
// "HINT:" lines and blank lines) is taken out.
std::string plan_lines(const std::string& out) {
  std::string kept;
  std::size_t pos = 0;
  while (pos < out.size()) {
    // When no newline is left, find gives npos, so substr takes the rest of the output and pos
    // jumps to the end, ending the loop.
    std::size_t end = out.find('\n', pos);
    std::string line = out.substr(pos, end - pos);
    pos = end == std::string::npos ? out.size() : end + 1;
    if (line.empty() || line.rfind("OK: ", 0) == 0 || line.rfind("WARN: ", 0) == 0 || line.rfind("HINT: ", 0) == 0)
      continue;
    kept += line + "\n";
  }
  return kept;
}

// plan brings the dashboard up before it lists the queue. A stub stands in
// for a running dashboard, so no server is started in the background, and pup
// is chosen so that no native browser is looked for.
RunResult plan(Sandbox& sb, std::vector<std::string> args) {
  sb.set_env("PARTWELL_BROWSER", "pup");
  // The stub is destroyed on return, after sb.run has finished.
  StubDashboard dashboard(sb.dashboard_port());
  args.insert(args.begin(), "plan");
  return sb.run(args);
}

nlohmann::json projects_json(const Sandbox& sb) {
  return nlohmann::json::parse(sb.read(sb.config_dir() / "projects.json"));
}

TEST(Plan, CreatesActivatesAndShowsTheQueue) {
  Sandbox sb;
  auto r = plan(sb, {"A", "B", "C"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The expected text goes through the same filter, so the blank line before the trailer is
  // dropped on both sides; the next check looks for the trailer with its blank line kept.
  EXPECT_EQ(plan_lines(r.out),
            plan_lines("PLAN 'batch' — 3 chip(s) queued (the user sees these as planned cards now):\n"
                       "  1. A\n  2. B\n  3. C\n" +
                       kNextSteps));
  EXPECT_NE(r.out.find(kNextSteps), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  // Each MPN was heartbeated before its queue line, which seeded its card.
  for (const char* mpn : {"A", "B", "C"}) {
    auto beat = r.out.find(std::string("OK: heartbeat ") + mpn + " → planned\n");
    ASSERT_NE(beat, std::string::npos) << mpn;
    // A heartbeat must come before the queue line for its MPN, since that heartbeat is what seeds
    // the card.
    EXPECT_LT(beat, r.out.find(std::string(". ") + mpn + "\n")) << mpn;
    EXPECT_EQ(nlohmann::json::parse(sb.read(sb.chip_dir(mpn) / "info.json"))["stage"], "planned");
  }
  // The created stamp changes per run, so it is checked only to be a non-empty run of digits and
  // then spliced into the expected file.
  std::string created = projects_json(sb)["projects"]["batch"]["created"];
  EXPECT_FALSE(created.empty());
  EXPECT_EQ(created.find_first_not_of("0123456789"), std::string::npos) << created;
  // The store is written with two-space indent, keys in the order name, mpns, description,
  // created, "active" after "projects", and a trailing newline.
  EXPECT_EQ(sb.read(sb.config_dir() / "projects.json"),
            "{\n"
            "  \"projects\": {\n"
            "    \"batch\": {\n"
            "      \"name\": \"batch\",\n"
            "      \"mpns\": [\n"
            "        \"A\",\n"
            "        \"B\",\n"
            "        \"C\"\n"
            "      ],\n"
            "      \"description\": \"ruvo-partwell plan\",\n"
            "      \"created\": \"" + created + "\"\n"
            "    }\n"
            "  },\n"
            "  \"active\": \"batch\"\n"
            "}\n");
}

TEST(Plan, ASecondPlanLeavesTheFirstProjectAlone) {
  Sandbox sb;
  ASSERT_EQ(plan(sb, {"A", "B"}).exit_code, 0);
  // The same MPN typed twice is listed twice in the queue but stored once in the project.
  auto r = plan(sb, {"A", "A", "--name", "Demo-LED-Nameplate"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Given twice: listed twice, stored once.
  EXPECT_EQ(plan_lines(r.out.substr(0, r.out.find("\nNow"))),
            "PLAN 'Demo-LED-Nameplate' — 2 chip(s) queued (the user sees these as planned cards now):\n"
            "  1. A\n  2. A\n");
  auto store = projects_json(sb);
  EXPECT_EQ(store["projects"]["batch"]["mpns"], nlohmann::json({"A", "B"}));
  EXPECT_EQ(store["projects"]["Demo-LED-Nameplate"]["mpns"], nlohmann::json({"A"}));
  EXPECT_EQ(store["active"], "Demo-LED-Nameplate");
  // Planning into an existing project keeps its own description.
  ASSERT_EQ(sb.run({"project", "create", "mine", "--description", "hand made"}).exit_code, 0);
  ASSERT_EQ(plan(sb, {"Z", "--name", "mine"}).exit_code, 0);
  EXPECT_EQ(projects_json(sb)["projects"]["mine"]["description"], "hand made");
}

TEST(Plan, BringsUpTheDashboardFirstAndWarnsWhenItCannot) {
  Sandbox sb;
  sb.add_standin("ruvo-desktop");
  sb.standin_rule(desktop_rule("browser_list_windows").out("{}"));
  sb.standin_rule(desktop_rule("browser_rescan").exit(1));
  sb.standin_rule(desktop_rule("browser_open_window").times(1).exit(1).out("no desktop connected"));
  sb.standin_rule(desktop_rule("browser_open_window").out("{}"));
  sb.standin_rule(desktop_rule("browser_focus_window").out("{}"));
  sb.standin_rule(desktop_rule("browser_eval").out("{}"));
  const std::string running = "OK: dashboard server already running on :" + std::to_string(sb.dashboard_port()) + "\n";
  const std::string queued = "PLAN 'batch' — 1 chip(s) queued (the user sees these as planned cards now):\n";

  auto r = plan(sb, {"A"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // A failed open is only a warning: the plan still queues its chip, and the warning comes after
  // the dashboard line and before the queue.
  EXPECT_EQ(r.out.rfind(running +
                            "WARN: could not auto-open the dashboard (browser_open_window failed: no desktop "
                            "connected); start it with `ruvo-partwell serve`\n" +
                            queued,
                        0),
            0u)
      << r.out;
  EXPECT_EQ(projects_json(sb)["projects"]["batch"]["mpns"], nlohmann::json({"A"}));

  r = plan(sb, {"A"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind(running + "OK: opened dashboard in pup at http://127.0.0.1:" +
                            std::to_string(sb.dashboard_port()) + "/\n" + queued,
                        0),
            0u)
      << r.out;
}

// Fails before the dashboard is needed, so no stub is started; nothing is printed on stdout and no
// store is written.
TEST(Plan, WithoutMpnsFailsAndWritesNothing) {
  Sandbox sb;
  auto r = sb.run({"plan"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: no MPNs given.\n  Usage: ruvo-partwell plan <MPN1> <MPN2> ... [--name <plan>]\n");
  EXPECT_FALSE(fs::exists(sb.config_dir() / "projects.json"));
}

// The guard checks in order: an active plan exists, the chip is in it, then the dashboard is up.
// Each refusal exits 1 and names the command that clears it.
TEST(PlanGuard, RefusesThroughMfrProbeUntilPlannedAndDashboardUp) {
  Sandbox sb;
  auto r = sb.run({"mfr-probe", "X"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: REFUSED: no active plan — the user must see the queue before any scraping.\n"
            "  HINT: ruvo-partwell plan X [more MPNs...]   then source.\n");

  ASSERT_EQ(plan(sb, {"A"}).exit_code, 0);
  r = sb.run({"mfr-probe", "X"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "Error: REFUSED: X is not in the active plan 'batch'. Don't scrape chips the user never saw planned.\n"
            "  HINT: ruvo-partwell plan X --name batch\n");

  r = sb.run({"mfr-probe", "A"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, dashboard_down(sb));

  StubDashboard dashboard(sb.dashboard_port());
  r = sb.run({"mfr-probe", "A"});
  EXPECT_EQ(r.exit_code, 0) << r.err;  // past the guard; "A" names no known maker
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("WARN: could not infer manufacturer for A from prefix table.\n", 0), 0u) << r.out;
}

// Every command that drives the browser to a page is refused without a plan; eval and screenshot
// only need an open session, so their errors must not mention REFUSED.
TEST(PlanGuard, GuardsEveryBrowserDrivingCommandAndOnlyThose) {
  Sandbox sb;
  const std::vector<std::vector<std::string>> guarded = {
      {"cse", "X"}, {"fetch", "X"}, {"mfr-probe", "X"}, {"scrape", "navigate", "X", "https://a.test/"},
      {"scrape", "open", "X", "https://a.test/"}};
  for (const auto& args : guarded) {
    auto r = sb.run(args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_EQ(r.err.rfind("Error: REFUSED: no active plan", 0), 0u) << r.err;
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"scrape", "eval", "X", "1"},
                                               std::vector<std::string>{"scrape", "screenshot", "X"}}) {
    auto r = sb.run(args);
    EXPECT_EQ(r.err.find("REFUSED"), std::string::npos) << r.err;
  }
}

// fetch --project adds the chip to the project and makes it active before the guard runs. The
// membership is stored even though the dashboard check then fails.
TEST(PlanGuard, FetchWithProjectPlansTheChipFirst) {
  Sandbox sb;
  ASSERT_EQ(plan(sb, {"A"}).exit_code, 0);
  auto r = sb.run({"fetch", "X", "--project", "P"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "project: P (added X)\n");
  EXPECT_EQ(r.err, dashboard_down(sb));  // membership passed; the dashboard is still needed
  auto store = projects_json(sb);
  EXPECT_EQ(store["projects"]["P"]["mpns"], nlohmann::json({"X"}));
  EXPECT_EQ(store["active"], "P");

  StubDashboard dashboard(sb.dashboard_port());
  // The wiki URL points at a free local port with no server, so the wiki lookup reaches nothing
  // and the fetch goes on to the browser.
  sb.set_env("PARTWELL_WIKI_URL", "http://127.0.0.1:" + std::to_string(free_local_port()));
  r = sb.run({"fetch", "X", "--project", "P"});
  EXPECT_EQ(r.out.rfind("project: P (added X)\n", 0), 0u) << r.out;
  // Past the guard: the fetch went on to the browser, which is not there.
  EXPECT_NE(r.err.find("running ruvo-desktop browser_open_window"), std::string::npos) << r.err;
  EXPECT_EQ(projects_json(sb)["projects"]["P"]["mpns"], nlohmann::json({"X"}));
}

TEST(PlanGuard, FetchDoesNotClaimAProjectItCouldNotRecord) {
  Sandbox sb;
  // A file stands where the configuration directory should be, so the project store cannot be
  // written.
  sb.write(sb.config_dir(), "a file where the configuration directory belongs");
  auto r = sb.run({"fetch", "X", "--project", "P"});
  EXPECT_EQ(r.exit_code, 1);
  // The add is reported as a warning only, no "project:" line claims it, and the guard then finds
  // no plan.
  EXPECT_EQ(r.out.rfind("WARN: could not add X to project 'P' (", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("project: P"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.rfind("Error: REFUSED: no active plan", 0), 0u) << r.err;
}

TEST(Project, CommandsPrintTheirLines) {
  Sandbox sb;
  struct Step {
    std::vector<std::string> args;
    std::string out;
  };
  // The steps run in order on one sandbox. A second add of X prints OK but the chip is stored
  // once; removing an absent chip still prints OK. Adding to the unknown project "bare" creates
  // it, and show omits the description line when there is none. Deleting the active project leaves
  // no active mark in the list.
  const std::vector<Step> steps = {
      {{"project", "list"}, "no projects. create one with: ruvo-partwell project create <name>\n"},
      {{"project", "create", "led", "--description", "Nameplate LEDs"}, "OK: created project 'led'\n"},
      {{"project", "add", "led", "X"}, "OK: added X to project 'led'\n"},
      {{"project", "add", "led", "X"}, "OK: added X to project 'led'\n"},
      {{"project", "add", "led", "Y"}, "OK: added Y to project 'led'\n"},
      {{"project", "remove", "led", "absent"}, "OK: removed absent from project 'led'\n"},
      {{"project", "show", "led"}, "project: led\n  Nameplate LEDs\n  chips (2):\n    X\n    Y\n"},
      {{"project", "add", "bare", "Z"}, "OK: added Z to project 'bare'\n"},
      {{"project", "show", "bare"}, "project: bare\n  chips (1):\n    Z\n"},
      {{"project", "show", "nosuch"}, "project 'nosuch' not found\n"},
      {{"project", "activate", "led"},
       "OK: active project set to 'led'\nHINT: dashboard will now filter to this project's chips\n"},
      {{"project", "list"}, "  bare — 1 chips\n  led — 2 chips (active)\n"},
      {{"project", "delete", "led"}, "OK: deleted project 'led' (library chips untouched)\n"},
      {{"project", "list"}, "  bare — 1 chips\n"},
      {{"project", "activate", "bare"},
       "OK: active project set to 'bare'\nHINT: dashboard will now filter to this project's chips\n"},
      {{"project", "deactivate"}, "OK: active project cleared — dashboard shows full library\n"},
      {{"project", "list"}, "  bare — 1 chips\n"},
  };
  for (const auto& step : steps) {
    auto r = sb.run(step.args);
    EXPECT_EQ(r.exit_code, 0) << step.args[1] << r.err;
    EXPECT_EQ(r.out, step.out) << step.args[1];
  }
  // deactivate leaves "active" as null rather than removing the key.
  EXPECT_TRUE(projects_json(sb)["active"].is_null());
}

TEST(Project, DeleteLeavesTheLibraryAndActivatingNothingRefusesEverything) {
  Sandbox sb;
  sb.write_chip_file("X", "X.step", "solid");
  // plan creates project "batch" holding X, with the step file already present.
  ASSERT_EQ(plan(sb, {"X"}).exit_code, 0);
  ASSERT_EQ(sb.run({"project", "delete", "batch"}).exit_code, 0);
  EXPECT_TRUE(fs::exists(sb.chip_dir("X") / "X.step"));
  EXPECT_TRUE(projects_json(sb)["active"].is_null());

  // Activating a name with no project still succeeds, and the guard then refuses every chip as not
  // in that plan.
  ASSERT_EQ(sb.run({"project", "activate", "nosuch"}).exit_code, 0);
  auto r = sb.run({"scrape", "open", "X", "https://a.test/"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("Error: REFUSED: X is not in the active plan 'nosuch'.", 0), 0u) << r.err;
}

// A store that does not parse is read as empty. Read-only commands leave the file as it is, and
// the first write first copies the old content to a projects.json.unreadable-* file beside it and
// says so on stderr.
TEST(Project, UnparsableStoreIsKeptAsideBeforeItIsReplaced) {
  Sandbox sb;
  const std::string garbage = "{ \"projects\": { \"hand\": edited";
  sb.write(sb.config_dir() / "projects.json", garbage);

  // Read as empty: the guard finds no plan, and nothing is written.
  auto r = sb.run({"mfr-probe", "X"});
  EXPECT_EQ(r.err.rfind("Error: REFUSED: no active plan", 0), 0u) << r.err;
  EXPECT_EQ(sb.read(sb.config_dir() / "projects.json"), garbage);

  r = sb.run({"project", "add", "P", "X"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "OK: added X to project 'P'\n");
  std::vector<fs::path> copies;
  for (const auto& e : fs::directory_iterator(sb.config_dir()))
    if (e.path().filename().string().rfind("projects.json.unreadable-", 0) == 0) copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(slurp(copies[0]), garbage);
  EXPECT_EQ(r.err, "note: " + (sb.config_dir() / "projects.json").string() +
                       " could not be parsed and was read as empty; its old content is kept in " +
                       copies[0].string() + "\n");
  EXPECT_EQ(projects_json(sb)["projects"]["P"]["mpns"], nlohmann::json({"X"}));

  // Only the first write after the damage makes a copy.
  r = sb.run({"project", "add", "P", "Y"});
  EXPECT_EQ(r.err, "");
}

// A directory where the store file belongs cannot be read at all, unlike a file that fails to
// parse, so the write is refused with exit 1 and the directory stays in place.
TEST(Project, StoreThatCannotBeReadIsNotReplaced) {
  Sandbox sb;
  fs::create_directories(sb.config_dir() / "projects.json" / "inside");
  auto r = sb.run({"project", "add", "P", "X"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot be read; not replacing it"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(sb.config_dir() / "projects.json" / "inside"));
}

}  // namespace
}  // namespace pw::test
