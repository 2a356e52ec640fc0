// What the built-in browser bridge costs a command: the round trip of a
// `scrape eval <MPN> '1+1'` against a warm browser host, as a whole process,
// next to `sources` (a command that starts, prints and exits) as the
// yardstick; and the bridge call alone (connect, ask the host, evaluate in the
// page, answer) measured in this process.
//
//   bridge_benchmark --program PATH [--runs N]
//
// Everything runs in a scratch HOME and runtime folder with headless
// Chromium; the host is stopped at the end.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/process.h"
#include "desktop_bridge/bridge_backend.h"
#include "desktop_bridge/bridge_client.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Sorts its own copy and takes the element at index size/2, so an even count gives the upper of
// the two middle values: {3, 1, 4, 2} sorts to {1, 2, 3, 4} and gives 3. An empty series gives 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Times each of `runs` calls of f on the steady clock, in milliseconds. The first call that
// returns false ends the whole process with exit 1, so a printed series never mixes failed runs
// with good ones.
template <class F>
std::vector<double> timed(unsigned runs, F&& f) {
  std::vector<double> ms;
  for (unsigned i = 0; i < runs; ++i) {
    auto start = Clock::now();
    if (!f()) {
      std::cerr << "run failed\n";
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program;
  unsigned runs = 25;
  // Arguments are read in flag–value pairs. A last flag with no value is ignored, and an unknown
  // flag is skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--program") program = fs::absolute(argv[i + 1]).string();
    if (flag == "--runs") runs = static_cast<unsigned>(std::stoul(argv[i + 1]));
  }
  if (program.empty()) {
    std::cerr << "usage: bridge_benchmark --program PATH [--runs N]\n";
    return 2;
  }
  // mkdtemp replaces the XXXXXX inside pattern's own buffer, so afterwards pattern names the
  // folder it created. If it fails, nothing has been made yet and the run ends with 1.
  std::string pattern = (fs::temp_directory_path() / "pw-bridge-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  fs::path root = pattern;
  for (const char* d : {"home", "run", "lib"}) fs::create_directories(root / d);
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("PARTWELL_RUNTIME_DIR", (root / "run").c_str(), 1);
  ::setenv("PARTWELL_LIB", (root / "lib").c_str(), 1);
  ::setenv("PARTWELL_HEADLESS", "1", 1);
  ::setenv("PARTWELL_BROWSER", "pup", 1);
  ::setenv("PARTWELL_DESKTOP", "local", 1);
  ::setenv("PARTWELL_BROWSER_HOST", program.c_str(), 1);
  // Nothing listens here, so the heartbeat each command sends costs no
  // dashboard work.
  ::setenv("PARTWELL_DASHBOARD_PORT", "9", 1);

  // Runs the program under test with the given arguments and discards its output. It is true only
  // if the process started and reported success.
  const std::string mpn = "BENCH123";
  auto run = [&](const std::vector<std::string>& args) {
    std::vector<std::string> full{program};
    full.insert(full.end(), args.begin(), args.end());
    auto r = pw::run_captured(full);
    return r && r->success();
  };
  // The reporter and the bridge client write into this stream, which is never printed, so only the
  // result table reaches stdout.
  std::ostringstream quiet;
  pw::Reporter reporter(quiet);
  pw::BridgeSettings settings;
  settings.browser_choice = "pup";
  pw::BridgeClient bridge(pw::bridge_runner(pw::BridgeBackend{pw::BridgeBackend::Kind::Local, ""},
                                            pw::system_process_runner()),
                          reporter, quiet, settings);
  // The cold figure covers the first open_window call alone. The later eval calls name the same
  // session id, so they reuse this window.
  auto cold = Clock::now();
  auto opened = bridge.browser_call("open_window", {{"sessionId", "ruvo-partwell-scrape"},
                                                    {"profile", "ruvo-partwell"},
                                                    {"url", "data:text/html,<title>bench</title>"}});
  if (!opened) {
    std::cerr << "open_window: " << opened.error().message() << "\n";
    return 1;
  }
  double cold_ms = std::chrono::duration<double, std::milli>(Clock::now() - cold).count();
  // Runs once before the scrape commands, which name the same MPN. Its result is not checked.
  run({"plan", mpn});

  // A call counts as good only if the page answers 2 for "1+1". Any other answer ends the
  // benchmark through timed.
  auto in_process = timed(runs, [&] {
    auto r = bridge.browser_call("eval", {{"sessionId", "ruvo-partwell-scrape"}, {"expr", "1+1"}});
    return r && r->value("result", 0) == 2;
  });
  auto sources = timed(runs, [&] { return run({"sources"}); });
  // One untimed trial decides whether the scrape series is measured at all. If it fails, scrape
  // stays empty and the in-process line is the only bridge figure.
  bool scrape_built = run({"scrape", "eval", mpn, "1+1"});
  std::vector<double> scrape;
  if (scrape_built) scrape = timed(runs, [&] { return run({"scrape", "eval", mpn, "1+1"}); });

  fmt::print("bridge benchmark ({} runs each, medians)\n", runs);
  fmt::print("  cold start (host + Chromium + first window): {:8.1f} ms\n", cold_ms);
  fmt::print("  bridge eval '1+1', warm host, in-process:    {:8.2f} ms\n", median(in_process));
  fmt::print("  `ruvo-partwell sources` (yardstick):         {:8.2f} ms\n", median(sources));
  if (scrape_built) {
    fmt::print("  `ruvo-partwell scrape eval {} '1+1'`:   {:8.2f} ms\n", mpn, median(scrape));
    // Both lines compare medians. For example, scrape 120 ms against sources 40 ms prints a ratio
    // of 3.00 and 80 ms added.
    fmt::print("  ratio scrape eval / sources:                 {:8.2f}\n", median(scrape) / median(sources));
    fmt::print("  added over start-up:                         {:8.2f} ms (goal < 100 ms)\n",
               median(scrape) - median(sources));
  } else {
    fmt::print("  `scrape eval` is not built in this version; the bridge's share is the in-process line\n");
  }

  // The host's pid file sits in a per-user folder, named with the effective uid, under the scratch
  // runtime folder. If the file exists, the host gets SIGTERM. The loop then probes it with signal
  // 0 every 50 ms, at most 200 times (about 10 s), until it is gone.
  if (auto pid = pw::read_file(root / "run" / fmt::format("ruvo-partwell-browser-{}", ::geteuid()) / "host.pid")) {
    pid_t host = static_cast<pid_t>(std::stol(*pid));
    ::kill(host, SIGTERM);
    for (int i = 0; i < 200 && ::kill(host, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The error_code overload keeps a failed removal from throwing, and the exit status stays 0.
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
