// POST /api/open against a played machine: which viewer is started, what is
// loaded into it and how, the answers and fallbacks per kind, the start-up
// polling and the desktop-status cache.
#include "serve/viewer_dispatch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/file_io.h"
#include "core/text.h"
#include "support/scripted_runner.h"
#include "support/temp_dir.h"

namespace pw::test {
namespace {

using Argv = std::vector<std::string>;

// A fixed clock value; it appears as the reload= value, 1700000000000, in the viewer URLs.
constexpr std::uint64_t kNow = 1'700'000'000'000;

// Returns the argument after flag, or "" when the flag is absent or is the last argument.
std::string arg_after(const Argv& argv, const std::string& flag) {
  auto it = std::find(argv.begin(), argv.end(), flag);
  return it != argv.end() && it + 1 != argv.end() ? *(it + 1) : "";
}

std::uint16_t port_of(const std::string& url) {  // http://127.0.0.1:<port>/...
  auto colon = url.rfind(':');
  return static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1)));
}

// The machine the dispatch drives: viewers that answer or not, curl loads
// that succeed or fail, ruvo-lbr and ruvo-desktop status.
struct Machine {
  // One captured curl upload: its argv, its target URL, its -H header, and the body file's
  // content, name and permission bits, all read while the file still exists.
  struct Load {
    Argv argv;
    std::string url, header, body, file_name;
    unsigned mode = 0;
  };

  // A probe succeeds only for ports in this set. start_detached adds the --port of each started
  // viewer while started_viewers_answer is true.
  std::set<std::uint16_t> up;      // ports whose viewer answers
  bool started_viewers_answer = true;
  // Exit code for each load URL; the tests set 22, 28 or 7 to make a load fail.
  std::map<std::string, int> load_exit;  // by URL; 0 when not listed
  // The default builder writes fixed content to its --output path and exits 0; tests swap it to
  // make builds fail or complain.
  std::function<ProcessOutput(const Argv&)> lbr = [](const Argv& argv) {
    (void)write_file_atomic(arg_after(argv, "--output"), "<eagle>built</eagle>");
    return finished("");
  };
  // When set, every detached start returns this error and brings no port up.
  std::optional<Error> start_error;
  std::string status_reply = R"({"clients":1})";
  // Makes the status command sleep, so that concurrent callers overlap while it runs.
  std::chrono::milliseconds status_delay{0};

  std::vector<Argv> starts, probes, lbr_runs;
  std::vector<Load> loads;
  // This counter is atomic because desktop_bridge is called from several threads in one test.
  std::atomic<int> status_runs{0};
  int pauses = 0;
  // The dispatch reads this clock; tests advance it to pass the status cache's expiry.
  std::uint64_t now = kNow;
  std::ostringstream stdout_text;
  Reporter out{stdout_text};

  // Connects the ViewerHost callbacks to this machine. Dashboard port 8786 is the one that appears
  // in thumbnail and asset URLs.
  ViewerHost host(const fs::path& tmp, ProxyEnvironment proxy = {}) {
    ViewerHost h;
    h.machine.run = [this](const Argv& argv) -> Result<ProcessOutput> { return run(argv); };
    h.machine.start_detached = [this](const Argv& argv, const std::optional<fs::path>& log) -> Status {
      // Viewers must be started without a log file.
      EXPECT_FALSE(log);
      starts.push_back(argv);
      if (start_error) return *start_error;
      if (std::string port = arg_after(argv, "--port"); started_viewers_answer && !port.empty())
        up.insert(static_cast<std::uint16_t>(std::stoi(port)));
      return success();
    };
    h.machine.pause = [this](std::chrono::milliseconds pause) {
      // Every pause must be exactly 200 ms; they are counted for the polling test.
      EXPECT_EQ(pause.count(), 200);
      ++pauses;
    };
    h.machine.now_millis = [this] { return now; };
    h.proxy = std::move(proxy);
    h.dashboard_port = 8786;
    h.temp_dir = tmp;
    return h;
  }

  Result<ProcessOutput> run(const Argv& argv) {
    // A curl that writes to /dev/null is a readiness probe; it exits 7, curl's code for a failed
    // connection, when the port is not in up.
    if (argv[0] == "curl" && std::find(argv.begin(), argv.end(), "/dev/null") != argv.end()) {
      probes.push_back(argv);
      return finished("", up.count(port_of(argv.back())) ? 0 : 7);
    }
    if (argv[0] == "curl") {
      Load load{argv, argv.back(), arg_after(argv, "-H"), "", "", 0};
      // The --data-binary value is curl's "@path" form; substr(1) drops the '@'.
      fs::path file = arg_after(argv, "--data-binary").substr(1);
      // The body is read during the call, because the dispatch deletes the file afterwards;
      // "<missing>" marks a file that was not there.
      load.body = read_file(file).value_or("<missing>");
      load.file_name = file.filename().string();
      struct stat st {};
      if (::stat(file.c_str(), &st) == 0) load.mode = st.st_mode & 0777;
      loads.push_back(load);
      return finished("", load_exit.count(load.url) ? load_exit[load.url] : 0);
    }
    if (argv[0] == "ruvo-lbr") {
      lbr_runs.push_back(argv);
      return lbr(argv);
    }
    // Only `timeout 3 ruvo-desktop status` is accepted; any other form of the command fails the
    // test.
    if (argv[0] == "timeout") {
      EXPECT_EQ(argv, (Argv{"timeout", "3", "ruvo-desktop", "status"}));
      ++status_runs;
      std::this_thread::sleep_for(status_delay);
      return finished(status_reply);
    }
    // Any other program is an error, which keeps each test to the commands it expects.
    ADD_FAILURE() << "unexpected program " << argv[0];
    return Error("unexpected program");
  }
};

struct Fixture {
  TempDir dir;
  fs::path library = dir / "library";
  fs::path tmp = dir / "tmp";
  Machine machine;
  std::optional<ViewerDispatch> dispatch;

  // Both directories exist before the dispatch is built, and the dispatch reports its warnings
  // into machine.out.
  explicit Fixture(ProxyEnvironment proxy = {}) {
    fs::create_directories(tmp);
    fs::create_directories(library);
    dispatch.emplace(machine.host(tmp, std::move(proxy)), machine.out);
  }
  fs::path chip(const std::string& mpn) const { return library / mpn; }
  // Writes a file under library/<mpn>/, so the chip directory appears with its first file.
  fs::path add(const std::string& mpn, const std::string& name, const std::string& content = "x") const {
    return dir.write(fs::path("library") / mpn / name, content);
  }
  // Sends one open request against the library root; the source is empty unless a test passes one.
  HttpAnswer open(const std::string& mpn, const std::string& kind, const std::string& source = "") {
    return dispatch->open({mpn, kind, source}, library);
  }
  std::string warnings() const { return machine.stdout_text.str(); }
};

// The success body keeps its keys in the order ok, url, desktopBridge. bridge defaults to true
// because the default status reply has one client.
std::string opened(const std::string& url, bool bridge = true) {
  return to_compact_json(OrderedJson{{"ok", true}, {"url", url}, {"desktopBridge", bridge}});
}

TEST(ViewerDispatch, RefusesBadRequestsBeforeTouchingAnything) {
  Fixture f;
  f.add("ABC", "info.json", "{}");
  f.add("NOSTEP", "NOSTEP.kicad_sym");
  struct Case {
    std::string mpn, kind;
    int status;
    std::string body;
  };
  // An empty mpn, a slash or ".." gives 400. An unknown chip gives 404 even with a nonsense kind,
  // so the directory is checked before the kind. Kinds are case-sensitive, and each known kind
  // names the file it lacks.
  const std::vector<Case> cases = {
      {"", "symbol", 400, R"({"error":"invalid mpn"})"},
      {"A/B", "symbol", 400, R"({"error":"invalid mpn"})"},
      {"..", "symbol", 400, R"({"error":"invalid mpn"})"},
      {"XYZ", "symbol", 404, R"({"error":"no library/XYZ/"})"},
      {"XYZ", "nonsense", 404, R"({"error":"no library/XYZ/"})"},
      {"ABC", "symbol", 404, R"({"error":"no ABC.kicad_sym"})"},
      {"ABC", "footprint", 404, R"({"error":"no ABC.kicad_mod"})"},
      {"ABC", "chip3d", 404, R"({"error":"no ABC.step"})"},
      {"NOSTEP", "chip3d", 404, R"({"error":"no NOSTEP.step"})"},
      {"ABC", "lbr", 404, R"({"error":"no ABC.kicad_sym or .kicad_mod to build an .lbr"})"},
      {"ABC", "datasheet", 404, R"({"error":"no ABC.pdf"})"},
      {"ABC", "chip3d-yup", 404, R"({"error":"no ABC-3d-iso-yup-lg.png — run `glyphcast scan`"})"},
      {"ABC", "Symbol", 400, R"x({"error":"unknown kind Symbol (want chip3d|symbol|footprint|lbr|datasheet)"})x"},
      {"ABC", "", 400, R"x({"error":"unknown kind  (want chip3d|symbol|footprint|lbr|datasheet)"})x"},
  };
  for (const auto& c : cases) {
    auto answer = f.open(c.mpn, c.kind);
    EXPECT_EQ(answer.status, c.status) << c.mpn << " " << c.kind;
    EXPECT_EQ(answer.body, c.body) << c.mpn << " " << c.kind;
  }
  // None of these requests may probe, start a viewer or ask for the desktop status.
  EXPECT_TRUE(f.machine.probes.empty());
  EXPECT_TRUE(f.machine.starts.empty());
  EXPECT_EQ(f.machine.status_runs, 0);
}

TEST(ViewerDispatch, Chip3dStartsTheViewerWithTheFirstChipsModelThenLoadsTheRequestedOne) {
  Fixture f;
  f.add("BBB", "BBB.step", "ISO-10303 bbb");
  f.add("AAA", "AAA.step", "ISO-10303 aaa");
  f.add("A00", "notes.txt");  // a chip without a model is passed over
  // The first chip by MPN, as every walk of the library orders them.
  const std::string first = "AAA", requested = "BBB";

  // No viewer is up: one probe fails, ruvo-step starts on 8857 with AAA's model (A00 has none),
  // and then BBB's model is uploaded.
  auto answer = f.open(requested, "chip3d");
  EXPECT_EQ(answer.status, 200);
  // The reload value is the clock, and the title is the requested mpn.
  EXPECT_EQ(answer.body, opened("http://127.0.0.1:8857/?reload=1700000000000&title=" + requested));
  ASSERT_EQ(f.machine.starts.size(), 1u);
  EXPECT_EQ(f.machine.starts[0], (Argv{"ruvo-step", "view", "--no-open", "--port", "8857",
                                       (f.chip(first) / (first + ".step")).string()}));
  ASSERT_EQ(f.machine.loads.size(), 1u);
  const auto& load = f.machine.loads[0];
  EXPECT_EQ(load.body, "ISO-10303 " + ascii_lower(requested));
  // load.argv[9] is the random temp path, so the argument is compared with itself.
  EXPECT_EQ(load.argv, (Argv{"curl", "-fs", "-m", "60", "-X", "POST", "-H", "X-Filename: " + requested + ".step",
                             "--data-binary", load.argv[9], "http://127.0.0.1:8857/api/load"}));
  // The temp file is named with the process id and created with mode 0600.
  EXPECT_EQ(load.file_name.rfind("pw-load-" + std::to_string(::getpid()) + "-", 0), 0u) << load.file_name;
  EXPECT_EQ(load.mode, 0600u);
  EXPECT_TRUE(fs::is_empty(f.tmp)) << "the load file is removed after the call";
  EXPECT_EQ(f.warnings(), "");

  // Running already: nothing is started again.
  f.machine.now += 1000;
  // Port 8857 has been up since the first start, so this request only uploads the model.
  f.open(first, "chip3d");
  EXPECT_EQ(f.machine.starts.size(), 1u);
  EXPECT_EQ(f.machine.loads.back().body, "ISO-10303 " + ascii_lower(first));
}

TEST(ViewerDispatch, Chip3dFallsBackToTheAssetWhenTheLoadFails) {
  // The first field sets the proxy host, so the fallback asset URL goes over https through
  // /proxy/8786 on that host.
  Fixture f(ProxyEnvironment{"box.example", std::nullopt, std::nullopt, "c.example"});
  f.add("ABC", "ABC.step");
  f.machine.up.insert(8857);
  // Exit 22 (curl -f on an HTTP error) makes the upload fail.
  f.machine.load_exit["http://127.0.0.1:8857/api/load"] = 22;
  auto answer = f.open("ABC", "chip3d");
  EXPECT_EQ(answer.body, opened("https://box.example/proxy/8786/asset/ABC/ABC.step"));
  EXPECT_EQ(f.warnings(), "WARN: ruvo-step /api/load failed for ABC; falling back to asset URL\n");
  EXPECT_TRUE(f.machine.starts.empty());
}

TEST(ViewerDispatch, SymbolAndFootprintLoadIntoTheirViewersOrFallBackToTheThumbnail) {
  struct Case {
    std::string kind;
    std::string file;
    std::uint16_t port;
    std::string serve_tool;
    std::string limit;
    std::string body;  // what the viewer is sent
    std::string warning;
  };
  // The space and plus check the percent-encoding of the title: "AB C+1" becomes "AB%20C%2B1".
  const std::string mpn = "AB C+1";  // the title is percent-encoded
  // A symbol load sends JSON with the chip directory, mpn and source, using a 90 s limit. A
  // footprint load sends the file text as kicadMod and the mpn as footprintName, using a 70 s
  // limit.
  const std::vector<Case> cases = {
      {"symbol", mpn + ".kicad_sym", 8781, "ruvo-symbol", "90", "",
       "WARN: ruvo-symbol /load (dir) failed for AB C+1; falling back to raw SVG\n"},
      {"footprint", mpn + ".kicad_mod", 8783, "ruvo-footprint", "70",
       R"({"kicadMod":"(footprint \"X\")\n","footprintName":"AB C+1"})",
       "WARN: ruvo-footprint /load failed for AB C+1; falling back to raw SVG\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Fixture f;
    f.add(mpn, c.file, "(footprint \"X\")\n");
    std::string expected_body =
        c.body.empty() ? to_compact_json(OrderedJson{{"dir", f.chip(mpn).string()}, {"mpn", mpn}, {"source", "snapmagic"}})
                       : c.body;
    const std::string load_url = "http://127.0.0.1:" + std::to_string(c.port) + "/load";

    auto answer = f.open(mpn, c.kind, "snapmagic");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body,
              opened("http://127.0.0.1:" + std::to_string(c.port) + "/?reload=1700000000000&title=AB%20C%2B1"));
    EXPECT_EQ(f.machine.starts, (std::vector<Argv>{{c.serve_tool, "serve", "--port", std::to_string(c.port)}}));
    ASSERT_EQ(f.machine.loads.size(), 1u);
    const auto& load = f.machine.loads[0];
    EXPECT_EQ(load.body, expected_body);
    EXPECT_EQ(load.argv, (Argv{"curl", "-fs", "-m", c.limit, "-X", "POST", "-H", "Content-Type: application/json",
                               "--data-binary", load.argv[9], load_url}));
    EXPECT_EQ(f.warnings(), "");

    // Exit 28 (a curl timeout) fails the load, so the answer falls back to the dashboard thumbnail
    // and a warning is printed.
    f.machine.load_exit[load_url] = 28;
    answer = f.open(mpn, c.kind, "snapmagic");
    EXPECT_EQ(answer.body, opened("http://127.0.0.1:8786/thumb/" + mpn + "/" + c.kind));
    EXPECT_EQ(f.warnings(), c.warning);
    EXPECT_EQ(f.machine.starts.size(), 1u) << "the viewer is up now";
  }
}

TEST(ViewerDispatch, LibraryIsBuiltWithTheBomFlagsAndLoaded) {
  Fixture f;
  f.add("ABC", "ABC.kicad_mod");
  f.add("ABC", "info.json", R"({"manufacturer":"Acme"})");
  auto answer = f.open("ABC", "lbr");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, opened("http://127.0.0.1:8784/?reload=1700000000000&title=ABC"));
  EXPECT_EQ(f.machine.starts, (std::vector<Argv>{{"ruvo-lbr", "serve", "--port", "8784"}}));
  ASSERT_EQ(f.machine.lbr_runs.size(), 1u);
  // The build uses only the footprint, adds --mfr from info.json and --mpn, and writes ABC.lbr
  // because no .lbr exists yet.
  EXPECT_EQ(f.machine.lbr_runs[0],
            (Argv{"ruvo-lbr", "generate", "--fp", (f.chip("ABC") / "ABC.kicad_mod").string(), "--name", "ABC",
                  "--output", (f.chip("ABC") / "ABC.lbr").string(), "--mfr", "Acme", "--mpn", "ABC"}));
  ASSERT_EQ(f.machine.loads.size(), 1u);
  EXPECT_EQ(f.machine.loads[0].body, R"({"lbr":"<eagle>built</eagle>"})");
  EXPECT_EQ(f.machine.loads[0].url, "http://127.0.0.1:8784/load");
  // Library loads are given a 30 s limit.
  EXPECT_EQ(arg_after(f.machine.loads[0].argv, "-m"), "30");
}

TEST(ViewerDispatch, LibraryBuildLeavesAnExistingLbrAlone) {
  Fixture f;
  f.add("ABC", "ABC.kicad_sym");
  f.add("ABC", "ABC.lbr", "<eagle>from the vendor</eagle>");
  f.add("ABC", "ABC.export.lbr", "<eagle>stale</eagle>");
  f.machine.up.insert(8784);
  f.machine.lbr = [](const Argv&) { return finished("", 1, "lint failed"); };  // writes nothing

  auto answer = f.open("ABC", "lbr");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, R"({"error":"could not build .lbr for ABC"})");
  EXPECT_EQ(f.warnings(), "WARN: ruvo-lbr generate/load failed for ABC\n");
  // With a vendor ABC.lbr present, the build writes to ABC.export.lbr and leaves the vendor file
  // untouched.
  EXPECT_EQ(arg_after(f.machine.lbr_runs[0], "--output"), (f.chip("ABC") / "ABC.export.lbr").string());
  // The leftover ABC.export.lbr is not loaded when the build exits without writing.
  EXPECT_TRUE(f.machine.loads.empty()) << "a stale earlier build is not shown as this one";
  EXPECT_EQ(read_file(f.chip("ABC") / "ABC.lbr").value_or(""), "<eagle>from the vendor</eagle>");

  // A build that complains but writes its file is shown.
  f.machine.lbr = [](const Argv& argv) {
    (void)write_file_atomic(arg_after(argv, "--output"), "<eagle>fresh</eagle>");
    // This exit status of 1 does not stop the freshly written file from being loaded.
    return finished("", 1, "lint warnings");
  };
  answer = f.open("ABC", "lbr");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(f.machine.loads.back().body, R"({"lbr":"<eagle>fresh</eagle>"})");
  EXPECT_EQ(read_file(f.chip("ABC") / "ABC.lbr").value_or(""), "<eagle>from the vendor</eagle>");

  // The viewer refusing the library is the same failure.
  f.machine.load_exit["http://127.0.0.1:8784/load"] = 22;
  // The response is 500, the same as a failed build.
  EXPECT_EQ(f.open("ABC", "lbr").status, 500);
}

TEST(ViewerDispatch, DatasheetHandsTheViewerTheAssetAddressAndLoadsNothing) {
  // The second field is the workspace, which combines with the domain to give the host
  // pw42.c.example.
  Fixture f(ProxyEnvironment{std::nullopt, "pw42", std::nullopt, "c.example"});
  f.add("A B", "A B.pdf", "%PDF-1.4");
  auto answer = f.open("A B", "datasheet");
  EXPECT_EQ(answer.status, 200);
  // The PDF viewer on 8985 gets the proxied asset URL, percent-encoded, as src, and the title "A B
  // datasheet".
  EXPECT_EQ(answer.body, opened("https://pw42.c.example/proxy/8985/v?src=https%3A%2F%2Fpw42.c.example%2Fproxy%2F8786%2F"
                                "asset%2FA%20B%2FA%20B.pdf&title=A%20B%20datasheet"));
  EXPECT_EQ(f.machine.starts,
            (std::vector<Argv>{{"node", "/home/ruvo/project/ruvo-pdf-viewer/server.mjs", "--port", "8985"}}));
  EXPECT_TRUE(f.machine.loads.empty());
}

TEST(ViewerDispatch, ThumbnailAndPartloomNeedNoViewerServer) {
  Fixture f;
  f.add("ABC", "ABC-3d-iso-yup-lg.png");
  // chip3d-yup answers the dashboard's large thumbnail directly, without probing any viewer.
  EXPECT_EQ(f.open("ABC", "chip3d-yup").body, opened("http://127.0.0.1:8786/thumb/ABC/chip3d-yup-lg"));
  EXPECT_TRUE(f.machine.probes.empty());

  auto answer = f.open("ABC", "partloom");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"ok":true,"tool":"partloom"})");
  // partloom is started detached on the chip directory, and the answer names the tool instead of a
  // URL.
  EXPECT_EQ(f.machine.starts.back(), (Argv{"ruvo-partloom", "view-library", f.chip("ABC").string()}));

  f.machine.start_error = Error("No such file or directory");
  answer = f.open("ABC", "partloom");
  EXPECT_EQ(answer.status, 500);
  // A failed start becomes a 500 that carries the start error's text.
  EXPECT_EQ(answer.body, R"({"error":"ruvo-partloom unavailable: No such file or directory"})");
}

TEST(ViewerDispatch, StartupPollingProbesThirtyTimesTwoHundredMillisecondsApart) {
  {  // never comes up: 1 probe, the start, 30 probes with 29 pauses, then the fallback
    Fixture f;
    f.add("ABC", "ABC.kicad_sym");
    f.machine.started_viewers_answer = false;
    // Exit 7 makes the upload fail, since nothing is listening on the port.
    f.machine.load_exit["http://127.0.0.1:8781/load"] = 7;
    auto answer = f.open("ABC", "symbol");
    // One probe before the start and 30 after it, with the 29 pauses falling between those 30.
    EXPECT_EQ(f.machine.probes.size(), 31u);
    EXPECT_EQ(f.machine.pauses, 29);
    EXPECT_EQ(answer.body, opened("http://127.0.0.1:8786/thumb/ABC/symbol"));
  }
  {  // answers right after the start: no pause at all
    Fixture f;
    f.add("ABC", "ABC.kicad_sym");
    f.open("ABC", "symbol");
    // One probe before the start and one after it, which already succeeds.
    EXPECT_EQ(f.machine.probes.size(), 2u);
    EXPECT_EQ(f.machine.pauses, 0);
  }
  {  // cannot be started: no waiting for it
    Fixture f;
    f.add("ABC", "ABC.kicad_sym");
    f.machine.start_error = Error("No such file or directory");
    f.machine.load_exit["http://127.0.0.1:8781/load"] = 7;
    f.open("ABC", "symbol");
    // Only the initial probe runs; a failed start skips the polling entirely.
    EXPECT_EQ(f.machine.probes.size(), 1u);
    EXPECT_EQ(f.machine.pauses, 0);
  }
}

TEST(ViewerDispatch, DesktopStatusIsAskedAtMostOncePerFifteenSeconds) {
  Fixture f;
  f.add("ABC", "ABC-3d-iso-yup-lg.png");
  f.open("ABC", "chip3d-yup");
  // At 14,999 ms the cached status is still used, so the command has run only once.
  f.machine.now += 14'999;
  f.open("ABC", "chip3d-yup");
  EXPECT_EQ(f.machine.status_runs, 1);
  f.machine.status_reply = R"({"clients":0})";
  // At exactly 15,000 ms the status is asked again, and the zero-client reply turns desktopBridge
  // false.
  f.machine.now += 1;
  EXPECT_EQ(f.open("ABC", "chip3d-yup").body, opened("http://127.0.0.1:8786/thumb/ABC/chip3d-yup-lg", false));
  EXPECT_EQ(f.machine.status_runs, 2);
}

TEST(ViewerDispatch, DesktopStatusNeedsAPositiveClientCount) {
  // Only a JSON object whose clients field is a positive number counts as connected; zero,
  // negative, a string, an array and non-JSON all do not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"clients":2})", true},  {R"({"clients":0})", false}, {R"({"clients":-1})", false},
      {R"({"clients":"3"})", false}, {R"([1])", false},         {"not json", false},
  };
  for (const auto& [reply, connected] : cases) {
    Fixture f;
    f.machine.status_reply = reply;
    EXPECT_EQ(f.dispatch->desktop_bridge(), connected) << reply;
  }
}

TEST(ViewerDispatch, ConcurrentRequestsShareOneStatusRun) {
  Fixture f;
  f.machine.status_delay = std::chrono::milliseconds(50);  // the others arrive while it runs
  std::atomic<int> connected{0};
  std::vector<std::thread> threads;
  // All four threads call while the 50 ms status run is in progress; they share that one run and
  // each receives its true result.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { connected += f.dispatch->desktop_bridge() ? 1 : 0; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(f.machine.status_runs, 1);
  EXPECT_EQ(connected, 4);
}

}  // namespace
}  // namespace pw::test
