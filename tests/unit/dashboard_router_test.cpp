// The dashboard's routes, driven without a socket: paths and their
// normalisation, status codes, content types and exact bodies, and the
// refusals that keep the server from reading or changing what it must not.
#include "serve/dashboard_router.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/build_config.h"
#include "core/process.h"
#include "creds/credential_vault.h"
#include "inventory/chip_inventory.h"
#include "inventory/inventory_json.h"
#include "projects/project_store.h"
#include "serve/outline_refresh.h"
#include "serve/request_path.h"
#include "serve/ui_pages.h"
#include "support/sandbox.h"

namespace pw::test {
namespace {

constexpr std::uint16_t kPort = 8786;
constexpr std::uint64_t kNow = 1700000000;

struct Recorded {
  std::mutex mutex;
  std::vector<std::vector<std::string>> spawned;
  std::vector<std::pair<std::string, std::string>> heartbeats;
  std::vector<std::vector<std::string>> opened, delivered;
};

struct RefreshRecord {
  std::mutex mutex;
  bool done = false;
  std::promise<std::pair<fs::path, std::string>> promise;
};

class RouterTest : public ::testing::Test {
 protected:
  // The body runs after every member is built, so the config directory exists before any test
  // reads or writes projects.json or credentials.json in it.
  RouterTest() : router_(make_deps()) { fs::create_directories(sb.config_dir()); }

  // Builds dependencies whose callbacks record what they are asked to do instead of acting. Tests
  // that need one different callback call this again, replace that member and build their own
  // router. router_ is declared last, so sb, rec_ and refresh_ already exist when its initialiser
  // calls this.
  DashboardDeps make_deps() {
    DashboardDeps deps;
    deps.port = kPort;
    // The paths are callables, read on each request, so they always follow the sandbox's
    // directories.
    deps.library_root = [this] { return sb.library(); };
    deps.projects_file = [this] { return sb.config_dir() / "projects.json"; };
    deps.credentials_file = [this]() -> Result<fs::path> { return creds_file(); };
    // The clock is fixed, so every time the router derives is kNow in seconds (1700000000). It
    // shows up in _received_at, chosen_up_axis_at and a zero _age_seconds.
    deps.machine.now_millis = [] { return kNow * 1000; };
    // Commands the router runs in the foreground go through the sandbox's runner, so the reveal
    // tests can set rules for them and read the calls back.
    deps.machine.run = sb.runner();
    // The kick never asks for a log file. The argv is recorded before spawn_fails_ is checked, so
    // a failing spawn still shows up in rec_.spawned.
    deps.machine.start_detached = [this](const std::vector<std::string>& argv,
                                         const std::optional<fs::path>& log) -> Status {
      EXPECT_FALSE(log);
      std::lock_guard<std::mutex> lock(rec_.mutex);
      rec_.spawned.push_back(argv);
      if (spawn_fails_) return Error("No such file or directory");
      return success();
    };
    // Every kicked argv must begin with this path, as the expected argvs in the kick tests show.
    deps.self_program = "/opt/self/ruvo-partwell";
    deps.heartbeat = [this](const std::string& mpn, const std::string& stage) {
      std::lock_guard<std::mutex> lock(rec_.mutex);
      rec_.heartbeats.emplace_back(mpn, stage);
    };
    // The refresh runs on a thread nobody waits for, possibly after the test
    // ended: it holds the recorder itself, not the fixture.
    deps.refresh_outline = [refresh = refresh_](const fs::path& dir, const std::string& mpn) {
      std::lock_guard<std::mutex> lock(refresh->mutex);
      // A std::promise can be set only once; a second set_value would throw. So only the first
      // refresh is kept and later ones return here.
      if (refresh->done) return;
      refresh->done = true;
      refresh->promise.set_value({dir, mpn});
    };
    // The answer is canned and always 200; the route is expected to pass it through unchanged.
    // root is stored as a string so it can be compared alongside the request fields.
    deps.open_viewer = [this](const OpenRequest& request, const fs::path& root) {
      std::lock_guard<std::mutex> lock(rec_.mutex);
      rec_.opened.push_back({request.mpn, request.kind, request.source, root.string()});
      return HttpAnswer{200, R"({"ok":true,"url":"http://viewer/","desktopBridge":false})"};
    };
    // OrderedJson keeps insertion order, so the serialised answer is exactly
    // {"ok":true,"target":...} with the target echoed back.
    deps.deliver = [this](const std::string& mpn, const fs::path& dir, const std::string& target) {
      std::lock_guard<std::mutex> lock(rec_.mutex);
      rec_.delivered.push_back({mpn, dir.string(), target});
      OrderedJson answer;
      answer["ok"] = true;
      answer["target"] = target;
      return answer;
    };
    return deps;
  }

  // The file does not exist until a credential is saved; the cross-site test relies on that to
  // prove nothing was written.
  fs::path creds_file() const { return sb.config_dir() / "credentials.json"; }

  // Calls handle directly with the method, target, headers and body, with no socket involved.
  // Tests spell header names in lower case.
  HttpResponse call(const std::string& method, const std::string& target, const std::string& body = "",
                    std::map<std::string, std::string> headers = {}) {
    return router_.handle(HttpRequest{method, target, std::move(headers), body});
  }

  // The answer to a heartbeat's POST: the library's completeness counts.
  std::string counted_answer(std::size_t cards, std::size_t incomplete, const std::string& missing = "") const {
    return fmt::format(R"({{"ok":true,"library":{},"cards":{},"incomplete":{}{}}})", Json(sb.library().string()).dump(),
                       cards, incomplete, missing.empty() ? "" : R"(,"missing":)" + missing);
  }

  Sandbox sb;
  Recorded rec_;
  // Held by shared_ptr so the copy captured in make_deps keeps the record alive after the fixture
  // is destroyed.
  std::shared_ptr<RefreshRecord> refresh_ = std::make_shared<RefreshRecord>();
  // When set, the recorded start_detached fails after recording its argv; this is how the
  // spawn-failure answer is tested.
  bool spawn_fails_ = false;
  DashboardRouter router_;
};

// The body is streamed into the status failure so a wrong code shows what the router said.
void expect_json(const HttpResponse& r, int status, const std::string& body) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.content_type, "application/json");
  EXPECT_EQ(r.body, body);
}

// what labels the case in a failure message, since these checks run inside loops over many
// targets.
void expect_not_found(const HttpResponse& r, const std::string& what) {
  EXPECT_EQ(r.status, 404) << what;
  EXPECT_EQ(r.content_type, "text/plain") << what;
  EXPECT_EQ(r.body, "not found") << what;
}

// route_target splits at the first '?' only, so later '?' stay in the query. It strips
// "/proxy/<kPort>" only when the prefix ends there or is followed by '/' or '?'; an empty
// remainder becomes "/".
TEST(RequestPath, NormalisesTargetsAndDecodesParts) {
  struct Case {
    std::string target, path, query;
  };
  for (const Case& c : std::vector<Case>{
           {"/api/library?x=1", "/api/library", "x=1"},
           {"/api/library?a=1?b=2", "/api/library", "a=1?b=2"},
           {"/proxy/8786", "/", ""},
           {"/proxy/8786/", "/", ""},
           {"/proxy/8786/api/library?x", "/api/library", "x"},
           {"/proxy/8786?x", "/", "x"},
           {"/proxy/87861/api", "/proxy/87861/api", ""},  // another port, not ours followed by "1"
           {"/proxy/9000/api/library", "/proxy/9000/api/library", ""},
           {"/asset/A%20B/x", "/asset/A%20B/x", ""},  // paths stay encoded
       }) {
    RoutedTarget t = route_target(c.target, kPort);
    EXPECT_EQ(t.path, c.path) << c.target;
    EXPECT_EQ(t.query, c.query) << c.target;
  }
  // Without the second argument '+' stays as it is; with true it becomes a space.
  EXPECT_EQ(percent_decode("a%2Eb+c"), "a.b+c");
  EXPECT_EQ(percent_decode("a%2Eb+c", true), "a.b c");
  // Hex digits match in either case. A bad escape such as %zz, or a truncated one such as a
  // trailing %4, is kept literally.
  EXPECT_EQ(percent_decode("%2e%2E%2f%zz%4"), "../%zz%4");
  EXPECT_EQ(query_value("format=step&source=mouser", "source"), "mouser");
  // A key with an empty value, or with no '=' at all, gives an empty string rather than nullopt.
  EXPECT_EQ(query_value("format=&source", "source"), "");
  EXPECT_EQ(query_value("format=a%20b&x=1", "format"), "a%20b");  // taken literally
  // Keys match whole names only: "formats" does not answer for "format".
  EXPECT_EQ(query_value("formats=x", "format"), std::nullopt);
}

// The query is ignored, and the proxy prefix works with or without a trailing slash.
TEST_F(RouterTest, ServesThePagesUnderEveryEntryPath) {
  for (const std::string target : {"/", "/index.html", "/proxy/8786", "/proxy/8786/", "/proxy/8786/index.html?x=1"}) {
    auto r = call("GET", target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.content_type, "text/html; charset=utf-8") << target;
    EXPECT_EQ(r.body, ui::file("index.html")) << target;
  }
  // /architecture serves the same page as /tool-map.
  for (const std::string target : {"/tool-map", "/architecture", "/proxy/8786/tool-map"}) {
    auto r = call("GET", target);
    EXPECT_EQ(r.content_type, "text/html; charset=utf-8") << target;
    EXPECT_EQ(r.body, ui::file("tool-map.html")) << target;
  }
}

// Each embedded file is checked directly and under the proxy prefix. Its expected content type
// follows the extension: .js and .css get their own types, and everything else is treated as HTML.
TEST_F(RouterTest, ThePagesOwnFilesSitBesideIt) {
  // Every file of ui/ is embedded, the page's modules in their folder too.
  std::vector<std::string> paths;
  for (const ui::File& f : ui::files()) paths.emplace_back(f.path);
  for (std::string_view expected : {"index.html", "app.js", "library-feed.js", "styles.css", "tool-map.html", "page/cards.js"})
    EXPECT_NE(std::find(paths.begin(), paths.end(), expected), paths.end()) << expected;
  for (const ui::File& f : ui::files()) {
    std::string type = f.path.ends_with(".js")    ? "text/javascript; charset=utf-8"
                       : f.path.ends_with(".css") ? "text/css; charset=utf-8"
                                                  : "text/html; charset=utf-8";
    for (const std::string prefix : {"", "/proxy/8786"}) {
      std::string target = prefix + "/" + std::string(f.path);
      auto r = call("GET", target);
      EXPECT_EQ(r.status, 200) << target;
      EXPECT_EQ(r.content_type, type) << target;
      EXPECT_EQ(r.body, f.content) << target;
    }
  }
  // Any target with "..", a missing file, or the page folder itself is refused, even when ".."
  // would resolve to a file that exists, as "/../app.js" would.
  for (const std::string target : {"/page/none.js", "/page/", "/page", "/../app.js", "/proxy/8786/page/../../app.js"})
    EXPECT_EQ(call("GET", target).status, 404) << target;
  // The page loads them by relative address.
  auto index = ui::file("index.html");
  ASSERT_TRUE(index);
  // This is a substring check only. A relative address is what lets the page work under
  // /proxy/8786/ as well as at the root.
  for (std::string_view name : {"app.js", "styles.css"}) EXPECT_NE(index->find(name), std::string_view::npos) << name;
}

// The first read's ETag is reused as If-None-Match to exercise the conditional answer.
TEST_F(RouterTest, AnUnchangedLibraryIsNotSentAgain) {
  sb.write_chip_file("ABC", "ABC.step", "ISO-10303-21;");
  auto first = call("GET", "/api/library");
  ASSERT_EQ(first.status, 200);
  std::string tag;
  for (const auto& [name, value] : first.headers)
    if (name == "ETag") tag = value;
  ASSERT_FALSE(tag.empty());

  // The tag matches when sent exactly, with the weak "W/" prefix, as one entry in a
  // comma-separated list, or as the wildcard "*". Each of these gets 304 with an empty body, under
  // the proxy prefix too.
  for (const std::string& sent : {tag, "W/" + tag, "\"other\", " + tag, std::string("*")}) {
    auto again = call("GET", "/proxy/8786/api/library", "", {{"if-none-match", sent}});
    EXPECT_EQ(again.status, 304) << sent;
    EXPECT_EQ(again.body, "") << sent;
  }
  // A list without the current tag gets the full 200 body.
  EXPECT_EQ(call("GET", "/api/library", "", {{"if-none-match", "\"other\""}}).status, 200);

  // Any change to the library is a new body with a new tag.
  sb.write_chip_file("ABC", "ABC.kicad_sym", "(kicad_symbol_lib)");
  auto changed = call("GET", "/api/library", "", {{"if-none-match", tag}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_NE(changed.body, first.body);
  bool retagged = false;
  // The flag becomes true only if some ETag header has a value different from the first one.
  for (const auto& [name, value] : changed.headers) retagged = retagged || (name == "ETag" && value != tag);
  EXPECT_TRUE(retagged);
}

TEST_F(RouterTest, MetaNamesTheVersionAndTheUpAxisWords) {
  auto r = call("GET", "/api/meta");
  ASSERT_EQ(r.status, 200);
  Json meta = Json::parse(r.body);
  // The build date is only checked for its YYYY-MM-DD shape, since its value changes with each
  // build.
  EXPECT_EQ(meta["version"], PARTWELL_VERSION);
  EXPECT_TRUE(std::regex_match(meta["build_date"].get<std::string>(), std::regex(R"(\d{4}-\d{2}-\d{2})")));
  // Six axes; the entry at index 3 is pinned in full, including its spellings and the thumbnail
  // kind it maps to.
  ASSERT_EQ(meta["up_axes"]["axes"].size(), 6u);
  EXPECT_EQ(meta["up_axes"]["axes"][3].dump(),
            R"({"axis":"xdown","name":"X down","spellings":["xdown","-x"],"thumb_kind":"chip3d-xdown"})");
  EXPECT_EQ(meta["up_axes"]["default"], "z");
}

// The page words sources, formats and lifecycles as the server does, and
// learns why it is told the agent is working.
TEST_F(RouterTest, MetaCarriesThePagesWords) {
  Json meta = Json::parse(call("GET", "/api/meta").body);
  // The ladder has eight entries; labels are checked at indices 1, 2 and 6 to pin its order.
  ASSERT_EQ(meta["ladder"].size(), 8u);
  EXPECT_EQ(meta["ladder"][1].dump(), R"({"label":"Manufacturer","slug":"manufacturer"})");
  EXPECT_EQ(meta["ladder"][2]["label"], "SnapEDA");
  EXPECT_EQ(meta["ladder"][6]["label"], "Component Search Engine");
  std::vector<std::string> formats;
  // The slugs must come in this order. The refetch refusal message later lists the same names in
  // the same order.
  for (const auto& format : meta["refetch_formats"]) formats.push_back(format["slug"]);
  EXPECT_EQ(formats, (std::vector<std::string>{"kicad_sym", "kicad_mod", "eagle", "step", "pdf", "all"}));
  EXPECT_EQ(meta["lifecycle"]["nrnd_or_eol"], "NRND/EOL");
  // The page treats an activity as stale after 60 seconds and is told four idle stages.
  EXPECT_EQ(meta["working"]["stale_after_seconds"], 60);
  EXPECT_EQ(meta["working"]["idle_stages"].size(), 4u);
}

// A chip is read alone from its folder; what it finds must be what the scan
// of the whole library finds.
TEST_F(RouterTest, OneChipIsTheChipTheLibraryLists) {
  sb.write_chip_file("REAL", "REAL.step", "ISO-10303-21;");
  fs::create_directory_symlink(sb.library() / "REAL", sb.library() / "LINKED");
  auto inventory = compute_inventory(sb.library(), kNow);
  ASSERT_TRUE(inventory);
  for (const std::string mpn : {"REAL", "LINKED"}) {
    const ChipRecord* listed = nullptr;
    for (const auto& c : inventory->chips)
      if (c.mpn == mpn) listed = &c;
    auto r = call("GET", "/api/chip/" + mpn);
    if (listed)
      expect_json(r, 200, to_compact_json(*listed));
    else
      expect_not_found(r, mpn);
  }
}

// HEAD and OPTIONS are refused even where GET works, as is a POST to a read route. A proxy prefix
// for another port is not stripped, so it matches nothing.
TEST_F(RouterTest, AnythingElseIsNotFound) {
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"PUT", "/api/library"},
           {"HEAD", "/"},
           {"HEAD", "/api/library"},
           {"DELETE", "/api/library"},
           {"PATCH", "/api/activity"},
           {"OPTIONS", "/"},
           {"GET", "/nope"},
           {"GET", "/index.htm"},
           {"GET", "/proxy/9999/api/library"},
           {"POST", "/api/library"},
           {"POST", "/api/validate"},
           {"POST", "/api/unknown"},
           {"GET", "/api/chip/NOPE"},
       })
    expect_not_found(call(method, target), method + " " + target);
}

// The expected body is the inventory serialised the same way. A query or the proxy prefix must not
// change it.
TEST_F(RouterTest, LibraryAndChipRecordsAsTheInventoryHasThem) {
  sb.write_chip_file("ABC", "info.json", R"({"manufacturer":"Texas Instruments","package":"SOT-23"})");
  sb.write_chip_file("ABC", "ABC.step", "ISO-10303-21;");
  sb.write_chip_file("A B,C+#", "A B,C+#.pdf", "%PDF");
  auto inventory = compute_inventory(sb.library(), kNow);
  ASSERT_TRUE(inventory);

  std::string expected = to_compact_json(to_ordered_json(*inventory));
  for (const std::string target : {"/api/library", "/api/library?x=1", "/proxy/8786/api/library"})
    expect_json(call("GET", target), 200, expected);

  // The assertion pins index 1 as ABC, so the chip record is compared against the right entry.
  std::string abc = to_compact_json(to_ordered_json(inventory->chips[1]));
  ASSERT_EQ(inventory->chips[1].mpn, "ABC");
  expect_json(call("GET", "/api/chip/ABC"), 200, abc);
  // The page percent-encodes every path part.
  auto odd = call("GET", "/api/chip/A%20B%2CC%2B%23");
  EXPECT_EQ(odd.status, 200);
  EXPECT_EQ(Json::parse(odd.body)["mpn"], "A B,C+#");
  // MPN lookup is case-sensitive: "abc" does not find ABC.
  expect_not_found(call("GET", "/api/chip/abc"), "case matters");
}

// A file named library cannot be listed. The library route answers 500 with a JSON error, but the
// chip route still answers a plain 404.
TEST_F(RouterTest, LibraryThatCannotBeListedIsA500) {
  sb.write("library", "not a directory");
  auto r = call("GET", "/api/library");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.content_type, "application/json");
  EXPECT_TRUE(Json::parse(r.body)["error"].is_string()) << r.body;
  expect_not_found(call("GET", "/api/chip/ABC"), "chip of an unreadable library");
}

// The invalid POST leaves the slot empty. After a valid one, GET adds _age_seconds, _received_at
// and working. The age is 0 even though the body's ts is 1, because it is measured from
// _received_at, which comes from the fixed clock.
TEST_F(RouterTest, ActivitySlotThroughTheRoutes) {
  expect_json(call("GET", "/api/activity"), 200, "{}");
  expect_json(call("POST", "/api/activity", "not json"), 400, R"({"error":"invalid json"})");
  expect_json(call("GET", "/api/activity"), 200, "{}");
  expect_json(call("POST", "/api/activity", R"({"mpn":"ABC","stage":"probing","ts":1})"), 200, R"({"ok":true})");
  expect_json(call("GET", "/proxy/8786/api/activity"), 200,
              R"({"mpn":"ABC","stage":"probing","ts":1,"_age_seconds":0,"_received_at":1700000000,"working":true})");
}

// FULL has all four file kinds, PART lacks .kicad_mod, and BARE has only info.json. That makes
// three cards, two of them incomplete: PART and BARE.
TEST_F(RouterTest, ActivityAnswerCountsIncompleteCards) {
  for (const char* name : {"FULL.pdf", "FULL.step", "FULL.kicad_sym", "FULL.kicad_mod", "PART.pdf", "PART.step",
                           "PART.kicad_sym"})
    sb.write_chip_file(std::string(name).substr(0, 4), name, "x");
  sb.write_chip_file("BARE", "info.json", R"({"mpn":"BARE"})");
  auto post = [&](const std::string& mpn) {
    return call("POST", "/api/activity", fmt::format(R"({{"mpn":"{}","stage":"probing","ts":1}})", mpn));
  };
  // Before the library was first read the heartbeat is left to count for
  // itself: the answer does not wait for a whole first read.
  expect_json(post("PART"), 200, R"({"ok":true})");
  // warm_up does the first library read; from then on each heartbeat answer carries counts.
  router_.warm_up();
  // missing lists what the posted chip lacks, by label; a complete chip gets an empty list.
  expect_json(post("PART"), 200, counted_answer(3, 2, R"(["KiCad .kicad_mod"])"));
  expect_json(post("FULL"), 200, counted_answer(3, 2, "[]"));
  expect_json(post("BARE"), 200,
              counted_answer(3, 2, R"(["datasheet.pdf","STEP","KiCad .kicad_sym","KiCad .kicad_mod"])"));
  expect_json(post("NOPE"), 200, counted_answer(3, 2));  // no chip: no list
  // A change the heartbeat has just made is in the next answer.
  sb.write_chip_file("PART", "PART.kicad_mod", "x");
  sb.write_chip_file("NEW", "NEW.pdf", "x");
  // PART is now complete and NEW lacks three kinds. So there are 4 cards, still 2 incomplete (BARE
  // and NEW), read fresh on this very post.
  expect_json(post("NEW"), 200, counted_answer(4, 2, R"(["STEP","KiCad .kicad_sym","KiCad .kicad_mod"])"));
  // A library that cannot be read leaves the bare answer.
  fs::remove_all(sb.library());
  sb.write("library", "not a directory");
  expect_json(post("PART"), 200, R"({"ok":true})");
}

// add_to_project is given 5 as the creation time, which the route shows as the string "5";
// set_active makes batch the active project.
TEST_F(RouterTest, ProjectsAndTheSourcingGuide) {
  auto file = sb.config_dir() / "projects.json";
  ASSERT_TRUE(add_to_project(file, "batch", "ABC", 5));
  ASSERT_TRUE(set_active(file, "batch", 5));
  expect_json(call("GET", "/api/projects"), 200,
              R"({"projects":{"batch":{"name":"batch","mpns":["ABC"],"description":"","created":"5"}},"active":"batch"})");

  // The query is ignored; the guide is fixed content.
  auto r = call("GET", "/api/sources?v=123");
  ASSERT_EQ(r.status, 200);
  Json guide = Json::parse(r.body);
  ASSERT_EQ(guide["concerns"].size(), 3u);
  std::vector<std::string> titles, tiers;
  for (const auto& c : guide["concerns"]) {
    titles.push_back(c["concern"]);
    for (const auto& key : {"what", "rule"}) EXPECT_FALSE(c[key].get<std::string>().empty());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"1 · Identity & metadata", "2 · Datasheet (PDF)",
                                              "3 · CAD bundle (STEP + symbol + footprint)"}));
  // The CAD concern is pinned in detail: its rule text, seven steps with tiers and names, and the
  // command and playbook of the third step.
  const Json& cad = guide["concerns"][2];
  EXPECT_EQ(cad["rule"],
            "MANUFACTURER-FIRST, always. Exhaust the maker's own CAD/Resources before any aggregator. Then fall back "
            "DOWN this ladder IN ORDER — never skip ahead. LCSC is the LAST resort; surface 'no manufacturer CAD' to "
            "the user before reaching for it.");
  std::vector<std::string> names;
  for (const auto& s : cad["steps"]) {
    tiers.push_back(s["tier"]);
    names.push_back(s["name"]);
    EXPECT_FALSE(s["detail"].get<std::string>().empty());
  }
  EXPECT_EQ(tiers, (std::vector<std::string>{"Manufacturer", "Aggregator skill", "Aggregator skill",
                                             "Aggregator skill", "Aggregator skill", "Aggregator skill",
                                             "Last resort"}));
  EXPECT_EQ(names, (std::vector<std::string>{"Manufacturer site", "SnapMagic / SnapEDA",
                                             "Mouser CSE (Component Search Engine / SamacSys)",
                                             "DigiKey Footprints & Models", "Arrow",
                                             "UltraLibrarian / Component Search Engine", "LCSC"}));
  EXPECT_EQ(cad["steps"][0]["cmd"], "ruvo-partwell mfr-probe <MPN>");
  EXPECT_EQ(cad["steps"][2]["cmd"], "ruvo-partwell cse <MPN> --mfr <name>");
  EXPECT_EQ(cad["steps"][2]["skill"], "playbooks/mouser-cse.md");
  // The last step carries neither a cmd nor a skill key, not even empty ones.
  EXPECT_FALSE(cad["steps"][6].contains("cmd"));
  EXPECT_FALSE(cad["steps"][6].contains("skill"));
  std::vector<std::string> identity_cmds;
  for (const auto& s : guide["concerns"][0]["steps"]) identity_cmds.push_back(s["cmd"]);
  EXPECT_EQ(identity_cmds, (std::vector<std::string>{"ruvo-parts-search search <MPN>", "ruvo-mouser part <MPN>",
                                                     "ruvo-digikey part <MPN>", "ruvo-jlcpcb part <MPN>"}));
  EXPECT_EQ(guide["concerns"][1]["steps"][0]["cmd"], "ruvo-partwell pup-pdf-fetch <MPN> --pdf-url <url>");
}

// The host " a.b c " is trimmed at the ends only, so its inner space stays. Masking keeps the
// first and last character around an ellipsis for "Sup3r-Secret!", giving "S…!", and gives "***"
// for the short "pw".
TEST_F(RouterTest, CredentialsAreListedMaskedSavedAndRemoved) {
  expect_json(call("GET", "/api/credentials"), 200, R"({"credentials":[]})");
  expect_json(call("POST", "/api/credentials", R"({"host":" a.b c ","username":"me","password":"Sup3r-Secret!"})"),
              200, R"({"ok":true})");
  expect_json(call("POST", "/api/credentials", R"({"host":"snap","username":"u","password":"pw"})"), 200,
              R"({"ok":true})");
  auto listed = call("GET", "/api/credentials");
  expect_json(listed, 200,
              R"({"credentials":[{"host":"a.b c","username":"me","masked":"S…!"},{"host":"snap","username":"u","masked":"***"}]})");
  // No part of the password text may appear in the listing.
  EXPECT_EQ(listed.body.find("Sup3r"), std::string::npos);

  // A missing password, one that is only spaces, a non-string username and a body that is not an
  // object all get the same 400.
  for (const std::string body : {R"({"host":"h","username":"u"})", R"({"host":"h","username":"u","password":"  "})",
                                 R"({"host":"h","username":5,"password":"p"})", "[1]"})
    expect_json(call("POST", "/api/credentials", body), 400, R"({"error":"host, username, password all required"})");
  auto invalid = call("POST", "/api/credentials", "{nope");
  EXPECT_EQ(invalid.status, 400);
  // rfind with position 0 is a prefix test: the message starts "invalid json: " and goes on with
  // the parser's detail.
  EXPECT_EQ(Json::parse(invalid.body)["error"].get<std::string>().rfind("invalid json: ", 0), 0u) << invalid.body;

  // The host segment is percent-decoded with '+' read as a space, so a%2Eb+c names the saved "a.b
  // c". A second delete finds nothing and reports removed:false, still with 200.
  expect_json(call("DELETE", "/api/credentials/a%2Eb+c"), 200, R"({"ok":true,"removed":true})");
  expect_json(call("DELETE", "/api/credentials/a%2Eb+c"), 200, R"({"ok":true,"removed":false})");
  // Only the other credential is left in the file.
  auto left = load_credentials(creds_file());
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].host, "snap");
}

TEST_F(RouterTest, CredentialsThatCannotBeReadAreA500) {
  // A directory in place of the vault file makes reading fail, which the route answers with 500.
  fs::create_directories(creds_file());  // a directory where the vault should be
  auto r = call("GET", "/api/credentials");
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(Json::parse(r.body)["error"].is_string());
}

// Extensions match in any case (STP, JPEG). Unknown ones, including .svg under this route, are
// served as application/octet-stream. Asset answers carry no extra headers.
TEST_F(RouterTest, AssetsCarryTheTypeOfTheirExtension) {
  struct Case {
    std::string file, type;
  };
  for (const Case& c : std::vector<Case>{
           {"ABC.pdf", "application/pdf"},
           {"ABC.step", "application/STEP"},
           {"ABC.STP", "application/STEP"},
           {"ABC-3d-iso.png", "image/png"},
           {"photo.JPEG", "image/jpeg"},
           {"info.json", "application/json"},
           {".thumb-errors.json", "application/json"},
           {"page.html", "text/html; charset=utf-8"},
           {"ABC.kicad_sym", "text/plain; charset=utf-8"},
           {"ABC.kicad_mod", "text/plain; charset=utf-8"},
           {"ABC-symbol.svg", "application/octet-stream"},
           {".hidden", "application/octet-stream"},
           {"README", "application/octet-stream"},
           {"sub/inner.txt", "application/octet-stream"},
       }) {
    sb.write_chip_file("ABC", c.file, "bytes of " + c.file);
    auto r = call("GET", "/asset/ABC/" + c.file);
    EXPECT_EQ(r.status, 200) << c.file;
    EXPECT_EQ(r.content_type, c.type) << c.file;
    EXPECT_EQ(r.body, "bytes of " + c.file);
    EXPECT_TRUE(r.headers.empty()) << c.file;
  }
  // Special characters in both the chip and the file part are percent-encoded. The proxy prefix
  // and the query are stripped before the asset is looked up.
  sb.write_chip_file("A #+,B", "A #+,B.pdf", "%PDF odd");
  EXPECT_EQ(call("GET", "/asset/A%20%23%2B%2CB/A%20%23%2B%2CB.pdf").body, "%PDF odd");
  EXPECT_EQ(call("GET", "/proxy/8786/asset/ABC/ABC.pdf?t=1").body, "bytes of ABC.pdf");
}

TEST_F(RouterTest, FilesOutsideTheChipDirectoryAreNeverServed) {
  sb.write_chip_file("ABC", "ABC.pdf", "%PDF");
  sb.write_chip_file("ABC", "sub/inner.txt", "inner");
  sb.write("library/secret.txt", "library secret");
  sb.write("outside.txt", "outside secret");
  fs::create_symlink(sb.root() / "outside.txt", sb.chip_dir("ABC") / "link-out.txt");
  fs::create_symlink(sb.root() / "outside.txt", sb.chip_dir("ABC") / "ABC-symbol.svg");
  fs::create_symlink(sb.root(), sb.chip_dir("ABC") / "dir-out");
  fs::create_symlink(sb.chip_dir("ABC") / "ABC.pdf", sb.chip_dir("ABC") / "link-in.pdf");
  ::mkfifo((sb.chip_dir("ABC") / "fifo").c_str(), 0600);

  // Refused targets: ".." in any encoding or position, an absolute file part, links that resolve
  // outside, a NUL byte, the chip folder itself, empty parts, a directory, the pipe, a missing
  // file, and a thumbnail whose file is a link out.
  for (const std::string target : {
           "/asset/ABC/../secret.txt",
           "/asset/ABC/%2e%2e/secret.txt",
           "/asset/ABC/%2E%2E%2Fsecret.txt",
           "/asset/%2e%2e/secret.txt",
           "/asset/..%2Fsecret.txt/x",
           "/asset/ABC/sub/../ABC.pdf",        // ".." anywhere, even when it stays inside
           "/asset/ABC//etc/passwd",           // an absolute file part
           "/asset/ABC/%2Fetc%2Fpasswd",
           "/asset/ABC/link-out.txt",          // a link that points out
           "/asset/ABC/dir-out/outside.txt",
           "/asset/ABC/ABC.pdf%00.png",
           "/asset/ABC",
           "/asset/ABC/",
           "/asset//ABC.pdf",
           "/asset/ABC/sub",                   // a directory
           "/asset/ABC/fifo",                  // never block on a pipe
           "/asset/ABC/missing.pdf",
           "/thumb/ABC/symbol",                // the symbol thumbnail is a link out
           "/thumb/%2e%2e/symbol",
           "/svg/..",
           "/svg/%2e%2e",
       })
    expect_not_found(call("GET", target), target);

  // Nested files are served whether the slash is literal or encoded as %2F, and so is a link that
  // stays inside the folder.
  EXPECT_EQ(call("GET", "/asset/ABC/sub/inner.txt").body, "inner");
  EXPECT_EQ(call("GET", "/asset/ABC/sub%2Finner.txt").body, "inner");
  EXPECT_EQ(call("GET", "/asset/ABC/link-in.pdf").body, "%PDF");
}

// Each kind maps to a file name: symbol and footprint SVGs with an optional dotted variant, and a
// 3D PNG with an optional axis suffix and "-lg". The thumbnail answer alone carries a one-minute
// Cache-Control header.
TEST_F(RouterTest, ThumbnailsByKindWithTheirCacheHeader) {
  struct Case {
    std::string kind, file, type;
  };
  const std::vector<Case> cases = {
      {"symbol", "ABC-symbol.svg", "image/svg+xml"},
      {"footprint", "ABC-footprint.svg", "image/svg+xml"},
      {"symbol.altium", "ABC-symbol.altium.svg", "image/svg+xml"},
      {"footprint.pinmine", "ABC-footprint.pinmine.svg", "image/svg+xml"},
      {"chip3d", "ABC-3d-iso.png", "image/png"},
      {"chip3d-lg", "ABC-3d-iso-lg.png", "image/png"},
      {"chip3d-yup", "ABC-3d-iso-yup.png", "image/png"},
      {"chip3d-xup-lg", "ABC-3d-iso-xup-lg.png", "image/png"},
      {"chip3d-zdown", "ABC-3d-iso-zdown.png", "image/png"},
      {"chip3d-ydown-lg", "ABC-3d-iso-ydown-lg.png", "image/png"},
  };
  for (const Case& c : cases) {
    // The same kind is a 404 until its file is written, so the mapping is proven by the file that
    // appears.
    expect_not_found(call("GET", "/thumb/ABC/" + c.kind), "missing " + c.kind);
    sb.write_chip_file("ABC", c.file, c.file);
    auto r = call("GET", "/thumb/ABC/" + c.kind + "?t=17");
    EXPECT_EQ(r.status, 200) << c.kind;
    EXPECT_EQ(r.content_type, c.type) << c.kind;
    EXPECT_EQ(r.body, c.file);
    EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{{"Cache-Control", "public, max-age=60"}}));
  }
  sb.write_chip_file("ABC", "ABC-3d-iso-zup.png", "x");
  sb.write_chip_file("ABC", "ABC-symbol.x..y.svg", "x");
  // These are refused even where a matching file exists: "zup" is no kind suffix, a variant with
  // ".." is refused, and so are a trailing dash, an unknown suffix, plurals, a bare "3d" and an
  // empty kind.
  for (const std::string kind : {"chip3d-zup", "symbol.x..y", "chip3d-", "chip3d-yup-sm", "symbols", "3d", ""})
    expect_not_found(call("GET", "/thumb/ABC/" + kind), kind);
  expect_not_found(call("GET", "/thumb/ABC"), "no kind");
}

// /svg/<mpn> serves only the authoritative footprint file, as SVG and without the cache header
// thumbnails get.
TEST_F(RouterTest, AuthoritativeFootprintSvg) {
  expect_not_found(call("GET", "/svg/ABC"), "missing");
  sb.write_chip_file("ABC", "ABC-footprint.authoritative.svg", "<svg/>");
  auto r = call("GET", "/svg/ABC");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "image/svg+xml");
  EXPECT_EQ(r.body, "<svg/>");
  EXPECT_TRUE(r.headers.empty());
}

// A sec-fetch-site of cross-site is refused with 403 on every route that changes state, before the
// route does anything.
TEST_F(RouterTest, StateChangingRoutesRefuseCrossSiteRequests) {
  sb.write_chip_file("ABC", "info.json", R"({"mpn":"ABC"})");
  const std::map<std::string, std::string> cross{{"sec-fetch-site", "cross-site"}};
  for (const auto& [method, target, body] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"POST", "/api/activity", R"({"mpn":"ABC","stage":"x"})"},
           {"POST", "/api/open", R"({"mpn":"ABC","kind":"symbol"})"},
           {"POST", "/api/deliver", R"({"mpn":"ABC"})"},
           {"POST", "/api/reveal", R"({"mpn":""})"},
           {"POST", "/api/credentials", R"({"host":"h","username":"u","password":"p"})"},
           {"POST", "/api/orientation", R"({"mpn":"ABC","axis":"z"})"},
           {"POST", "/api/validate/ABC", ""},
           {"POST", "/api/thumbnails/ABC", ""},
           {"POST", "/api/refetch/ABC?format=step&source=mouser", ""},
           {"DELETE", "/api/credentials/h", ""},
       })
    expect_json(call(method, target, body, cross), 403, R"({"error":"cross-site request refused"})");
  // Afterwards there is still no activity, no spawned command, no credentials file, and info.json
  // is unchanged.
  expect_json(call("GET", "/api/activity"), 200, "{}");
  EXPECT_TRUE(rec_.spawned.empty());
  EXPECT_FALSE(fs::exists(creds_file()));
  EXPECT_EQ(sb.read("library/ABC/info.json"), R"({"mpn":"ABC"})");

  // A page on another port of this machine is "same-site": refused too.
  expect_json(call("POST", "/api/activity", "[1]", {{"sec-fetch-site", "same-site"}}), 403,
              R"({"error":"cross-site request refused"})");
  // Same-origin requests and ones the user typed, and reads from anywhere, go through.
  for (const std::string site : {"same-origin", "none"})
    expect_json(call("POST", "/api/activity", "[1]", {{"sec-fetch-site", site}}), 200, R"({"ok":true})");
  // Requests with no sec-fetch-site header, as in the other tests, go through, and so do reads
  // carrying cross-site.
  EXPECT_EQ(call("GET", "/api/activity", "", cross).status, 200);
}

// One byte over kMaxRequestBodyBytes is refused with 413 before the body is parsed.
TEST_F(RouterTest, BodiesOverTheLimitAreRefused) {
  std::string big(kMaxRequestBodyBytes + 1, ' ');
  expect_json(call("POST", "/api/activity", big), 413, R"({"error":"request body too large"})");
  expect_json(call("POST", "/api/credentials", big), 413, R"({"error":"request body too large"})");
  // "[" + fits + "]" is exactly kMaxRequestBodyBytes long: two brackets plus kMaxRequestBodyBytes
  // - 2 spaces. It parses as an empty array, which the activity route accepts.
  std::string fits(kMaxRequestBodyBytes - 2, ' ');
  expect_json(call("POST", "/api/activity", "[" + fits + "]"), 200, R"({"ok":true})");
}

// The MPN " ABC " is trimmed before it reaches the handler, which is also given the library root.
TEST_F(RouterTest, OpenAndDeliverReachTheirHandlers) {
  expect_json(call("POST", "/api/open", R"({"mpn":" ABC ","kind":"symbol","source":"pinmine"})"), 200,
              R"({"ok":true,"url":"http://viewer/","desktopBridge":false})");
  ASSERT_EQ(rec_.opened.size(), 1u);
  EXPECT_EQ(rec_.opened[0], (std::vector<std::string>{"ABC", "symbol", "pinmine", sb.library().string()}));
  EXPECT_EQ(call("POST", "/api/open", "not json").status, 400);

  // Delivery checks the MPN and the chip directory before the handler runs.
  expect_json(call("POST", "/api/deliver", R"({"mpn":"../x"})"), 400, R"({"error":"invalid mpn"})");
  expect_json(call("POST", "/api/deliver", R"({"mpn":"ABC"})"), 404, R"({"error":"no library/ABC/"})");
  sb.write_chip_file("ABC", "ABC.kicad_sym", "x");
  expect_json(call("POST", "/api/deliver", R"({"mpn":"ABC"})"), 200, R"({"ok":true,"target":"kicad"})");
  expect_json(call("POST", "/api/deliver", R"({"mpn":"ABC","target":"altium"})"), 200,
              R"({"ok":true,"target":"altium"})");
  ASSERT_EQ(rec_.delivered.size(), 2u);
  EXPECT_EQ(rec_.delivered[0], (std::vector<std::string>{"ABC", sb.chip_dir("ABC").string(), "kicad"}));
}

// Sandbox rules: the first two reveal calls succeed and the third exits 3 with "no window". A
// blank MPN reveals the library root; a chip MPN reveals its folder.
TEST_F(RouterTest, RevealRunsTheEditorOnTheFolder) {
  sb.add_standin("ruvo-vscode");
  sb.standin_rule(StandinRule("ruvo-vscode").args({"reveal", "**"}).times(2));
  sb.standin_rule(StandinRule("ruvo-vscode").args({"reveal", "**"}).exit(3).err("no window\n"));
  sb.write_chip_file("ABC", "ABC.pdf", "%PDF");

  Json lib_ok{{"ok", true}, {"path", sb.library().string()}};
  EXPECT_EQ(Json::parse(call("POST", "/api/reveal", R"({"mpn":"  "})").body), lib_ok);
  Json chip_ok{{"ok", true}, {"path", sb.chip_dir("ABC").string()}};
  EXPECT_EQ(Json::parse(call("POST", "/api/reveal", R"({"mpn":"ABC"})").body), chip_ok);
  EXPECT_EQ(sb.standin_calls("ruvo-vscode"),
            (std::vector<std::vector<std::string>>{{"reveal", sb.library().string()},
                                                   {"reveal", sb.chip_dir("ABC").string()}}));
  // The third call fails, and its stderr is passed back in a 500.
  expect_json(call("POST", "/api/reveal", R"({"mpn":"ABC"})"), 500,
              R"({"error":"ruvo-vscode failed","stderr":"no window\n"})");

  // The third case is JSON text a\\b, which parses to a single backslash between a and b. Like the
  // slash and "..", it is refused.
  for (const std::string mpn : {"a/b", "..", "a\\\\b"})
    expect_json(call("POST", "/api/reveal", R"({"mpn":")" + mpn + R"("})"), 400, R"({"error":"invalid mpn"})");
  expect_json(call("POST", "/api/reveal", R"({"mpn":"NOPE"})"), 404, R"({"error":"no library folder for mpn NOPE"})");
  // The refused MPNs and the missing folder never reach the editor: the count stays at the three
  // earlier calls.
  EXPECT_EQ(sb.standin_calls("ruvo-vscode").size(), 3u);
}

// Here the runner itself fails. The body {} has no MPN, so the library would be revealed; the
// error text is copied into the 500.
TEST_F(RouterTest, RevealWithoutTheEditorSaysSo) {
  DashboardDeps deps = make_deps();
  deps.machine.run = [](const std::vector<std::string>&) -> Result<ProcessOutput> {
    return Error("No such file or directory");
  };
  DashboardRouter router(deps);
  auto r = router.handle(HttpRequest{"POST", "/api/reveal", {}, "{}"});
  expect_json(r, 500, R"({"error":"ruvo-vscode not runnable: No such file or directory"})");
}

// The axis " xdown " is trimmed. Only chosen_up_axis changes and chosen_up_axis_at is added,
// holding the clock's seconds as a string. Nested values and nulls survive, checked by comparing
// parsed JSON rather than text.
TEST_F(RouterTest, OrientationChangesOnlyItsOwnKeysThenRefreshes) {
  const std::string before =
      R"({"chosen_up_axis":"z","description":"a regulator","fetched_via_chain":[{"at":1,"note":null,"outcome":"OK","source":"manufacturer"}],"mpn":"ABC","nested":{"k":[1,2,{"z":null}]},"step_source":"mfr-ti"})";
  sb.write_chip_file("ABC", "info.json", before);
  expect_json(call("POST", "/api/orientation", R"({"mpn":"ABC","axis":" xdown "})"), 200,
              R"({"ok":true,"mpn":"ABC","axis":"xdown","regen":"outline+symbol"})");

  Json expected = Json::parse(before);
  expected["chosen_up_axis"] = "xdown";
  expected["chosen_up_axis_at"] = "1700000000";
  EXPECT_EQ(Json::parse(sb.read("library/ABC/info.json")), expected);

  // The refresh runs asynchronously. The test waits up to five seconds for the first refresh to
  // report its chip folder and MPN.
  auto refreshed = refresh_->promise.get_future();
  ASSERT_EQ(refreshed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(refreshed.get(), std::make_pair(sb.chip_dir("ABC"), std::string("ABC")));
}

TEST_F(RouterTest, OrientationRefusals) {
  sb.write_chip_file("ABC", "info.json", R"({"mpn":"ABC"})");
  sb.write_chip_file("BAD", "info.json", "{broken");
  sb.write_chip_file("ARR", "info.json", "[1,2]");
  fs::create_directories(sb.chip_dir("NOINFO"));
  // "Z" fails because matching is case-sensitive. "zup " is accepted once trimmed, and the
  // remaining values are refused with the same message.
  for (const std::string axis : {"up", "", "Z", "zup ", "x-"}) {
    auto r = call("POST", "/api/orientation", Json{{"mpn", "ABC"}, {"axis", axis}}.dump());
    if (axis == "zup ") {
      EXPECT_EQ(r.status, 200) << "trimmed";
      continue;
    }
    expect_json(r, 400, R"({"error":"axis must be 'z' or 'y'"})");
  }
  for (const std::string mpn : {"", "a/b", "..x"})
    expect_json(call("POST", "/api/orientation", Json{{"mpn", mpn}, {"axis", "z"}}.dump()), 400,
                R"({"error":"invalid mpn"})");
  // A folder without info.json and a missing folder get the same 404.
  expect_json(call("POST", "/api/orientation", R"({"mpn":"NOINFO","axis":"y"})"), 404,
              R"({"error":"no info.json for NOINFO"})");
  expect_json(call("POST", "/api/orientation", R"({"mpn":"GONE","axis":"y"})"), 404,
              R"({"error":"no info.json for GONE"})");
  // Unparsable JSON and a non-object both give 500, leave the files untouched, and create no
  // folder for GONE.
  auto bad = call("POST", "/api/orientation", R"({"mpn":"BAD","axis":"y"})");
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(Json::parse(bad.body)["error"].get<std::string>().rfind("parse info.json: ", 0), 0u) << bad.body;
  expect_json(call("POST", "/api/orientation", R"({"mpn":"ARR","axis":"y"})"), 500,
              R"({"error":"parse info.json: not a JSON object"})");
  EXPECT_EQ(sb.read("library/BAD/info.json"), "{broken");
  EXPECT_EQ(sb.read("library/ARR/info.json"), "[1,2]");
  EXPECT_FALSE(fs::exists(sb.chip_dir("GONE")));
}

// Each route starts self_program with its subcommand. "--" puts the MPN after the options;
// thumbnails passes it as --mpn=; refetch gets the decoded MPN and the query's format and source.
TEST_F(RouterTest, KicksStartTheSubcommandThenHeartbeat) {
  struct Case {
    std::string target;
    std::vector<std::string> argv;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"/api/validate/ABC",
       {"/opt/self/ruvo-partwell", "validate", "--", "ABC"},
       R"({"ok":true,"action":"validate","mpn":"ABC","hint":"polling /api/library shows new state"})"},
      {"/proxy/8786/api/thumbnails/ABC",
       {"/opt/self/ruvo-partwell", "thumbnails", "--mpn=ABC", "--force"},
       R"({"ok":true,"action":"thumbnails","mpn":"ABC","hint":"polling /api/library shows new state"})"},
      {"/api/refetch/A%20B%2B%23?format=kicad_mod&source=snapmagic",
       {"/opt/self/ruvo-partwell", "refetch", "--format", "kicad_mod", "--source", "snapmagic", "--", "A B+#"},
       R"({"ok":true,"action":"refetch","mpn":"A B+#","hint":"polling /api/library shows new state"})"},
  };
  for (const Case& c : cases) {
    rec_.spawned.clear();
    rec_.heartbeats.clear();
    // The request body is ignored. After the spawn, one heartbeat names the MPN and the stage
    // "dashboard kicked: " plus argv[1].
    expect_json(call("POST", c.target, "ignored, not parsed"), 200, c.answer);
    EXPECT_EQ(rec_.spawned, (std::vector<std::vector<std::string>>{c.argv})) << c.target;
    ASSERT_EQ(rec_.heartbeats.size(), 1u);
    // The refetch case is the only one whose answer names "A B+#".
    EXPECT_EQ(rec_.heartbeats[0].first, c.answer.find("A B+#") != std::string::npos ? "A B+#" : "ABC");
    EXPECT_EQ(rec_.heartbeats[0].second, "dashboard kicked: " + c.argv[1]);
  }
}

// Invalid MPNs are the empty name, "..", an encoded slash and a NUL. Refetch also needs a
// non-empty format and source.
TEST_F(RouterTest, KicksRefuseBadMpnsAndMissingParameters) {
  for (const std::string target : {"/api/validate/", "/api/validate/../x", "/api/thumbnails/%2e%2e%2fx",
                                   "/api/thumbnails/a%2Fb", "/api/refetch/..?format=step&source=mouser",
                                   "/api/validate/a%00b"})
    expect_json(call("POST", target), 400, R"({"error":"invalid mpn"})");
  for (const std::string query : {"", "?format=step", "?source=mouser", "?format=&source=mouser", "?format=step&source="})
    expect_json(call("POST", "/api/refetch/ABC" + query), 400, R"({"error":"need ?format=X&source=Y"})");
  // Option values reach the command line only when refetch knows them.
  expect_json(call("POST", "/api/refetch/ABC?format=--help&source=mouser"), 400,
              R"x({"error":"unknown format --help (one of kicad_sym, kicad_mod, eagle, step, pdf, all)"})x");
  // Values are checked against refetch's known lists, so option-like text such as "-rf" never
  // reaches the command line. Each refusal echoes the value given.
  for (const std::string source : {"ruvo-wiki", "-rf", "mouser%20x", "nosuch"})
    expect_json(call("POST", "/api/refetch/ABC?format=step&source=" + source), 400,
                Json{{"error", "unknown source " + source}}.dump());
  EXPECT_TRUE(rec_.spawned.empty());
  EXPECT_TRUE(rec_.heartbeats.empty());

  // When the spawn fails the answer is 500, and no heartbeat is sent, since it follows only a
  // successful start.
  spawn_fails_ = true;
  expect_json(call("POST", "/api/validate/ABC"), 500,
              R"({"error":"could not spawn partwell validate: No such file or directory"})");
  EXPECT_TRUE(rec_.heartbeats.empty());
}

// The kick starts a real detached child: a stand-in for this program records
// the arguments it was started with.
TEST_F(RouterTest, KickedChildRunsDetached) {
  DashboardDeps deps = make_deps();
  // The real detached start is used; the program at self_program is one the sandbox created and
  // records calls to.
  deps.machine.start_detached = Machine::system().start_detached;
  deps.self_program = sb.add_standin("ruvo-partwell").string();
  // The "*" matches the single --mpn=ABC argument.
  sb.standin_rule(StandinRule("ruvo-partwell").args({"thumbnails", "*", "--force"}));
  DashboardRouter router(deps);
  auto r = router.handle(HttpRequest{"POST", "/api/thumbnails/ABC", {}, ""});
  EXPECT_EQ(r.status, 200);
  // The child runs on its own, so the test polls every 20 milliseconds for up to ten seconds until
  // a call is recorded.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sb.standin_calls("ruvo-partwell").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sb.standin_calls("ruvo-partwell"),
            (std::vector<std::vector<std::string>>{{"thumbnails", "--mpn=ABC", "--force"}}));
}

// outline_refresh always asks ruvo-glyphcast to rerender the outline. It then renders the symbol
// SVG from the .kicad_sym only when that file exists, so NOSYM gets no symbol call.
TEST(OutlineRefresh, RerendersTheOutlineThenTheSymbol) {
  Sandbox sb;
  sb.add_standin("ruvo-glyphcast");
  sb.add_standin("ruvo-symbol");
  sb.standin_rule(StandinRule("ruvo-glyphcast").exit(1));  // a failure does not stop the symbol render
  sb.standin_rule(StandinRule("ruvo-symbol"));
  fs::create_directories(sb.chip_dir("NOSYM"));
  // ruvo-glyphcast exits 1 on every call here, yet ABC's symbol render still happens.
  outline_refresh(sb.runner(), sb.chip_dir("NOSYM"), "NOSYM");
  sb.write_chip_file("ABC", "ABC.kicad_sym", "(kicad_symbol_lib)");
  outline_refresh(sb.runner(), sb.chip_dir("ABC"), "ABC");
  EXPECT_EQ(sb.standin_calls("ruvo-glyphcast"),
            (std::vector<std::vector<std::string>>{{"rerender", "NOSYM", "--kind", "outline"},
                                                   {"rerender", "ABC", "--kind", "outline"}}));
  const std::string dir = sb.chip_dir("ABC").string();
  EXPECT_EQ(sb.standin_calls("ruvo-symbol"),
            (std::vector<std::vector<std::string>>{
                {"render", "--file", dir + "/ABC.kicad_sym", "--out", dir + "/ABC-symbol.svg"}}));
}

}  // namespace
}  // namespace pw::test
