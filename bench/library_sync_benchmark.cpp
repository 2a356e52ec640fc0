// `library sync` and `library status` on a shared library of the synthetic
// size: two engineers' copies of it and a bare remote, set up once in a
// scratch folder (the first share commits and pushes the whole library,
// the second receives it). Then, per run, one chip changes and the program
// is timed as a whole process:
// - status with that change pending (goal: 0.5 s);
// - sync that commits the chip and pushes it (goal: 2 s);
// - sync that also merges a chip the other engineer changed meanwhile.
//
//   library_sync_benchmark --library DIR --program PATH [--runs N] [--scratch DIR]
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/json_text.h"
#include "core/process.h"
#include "library/chip_listing.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path library, program, scratch = fs::temp_directory_path() / "partwell-sync-bench";
  unsigned runs = 7;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "--library") o.library = value;
    else if (key == "--program") o.program = fs::absolute(value);
    else if (key == "--runs") o.runs = static_cast<unsigned>(std::stoul(value));
    else if (key == "--scratch") o.scratch = fs::absolute(value);  // git is started in the library: a relative remote would not resolve
    else return std::nullopt;
  }
  if (o.library.empty() || o.program.empty()) return std::nullopt;
  return o;
}

double child_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double wall = 0, cpu = 0;
};

// Runs the program on one library; a failure ends the benchmark.
Timing run(const Options& o, const fs::path& library, const std::vector<std::string>& args) {
  std::vector<std::string> argv{o.program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  pw::ProcessOptions options;
  options.extra_env = {{"PARTWELL_LIB", library.string()}};
  double cpu0 = child_cpu_seconds();
  auto t0 = std::chrono::steady_clock::now();
  auto r = pw::run_captured(argv, options);
  Timing t{std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), child_cpu_seconds() - cpu0};
  if (!r || !r->success()) {
    std::cerr << "failed: " << args.front() << " " << (args.size() > 1 ? args[1] : "") << "\n"
              << (r ? r->out + r->err : r.error().message()) << "\n";
    std::exit(1);
  }
  return t;
}

void must(const std::vector<std::string>& argv) {
  auto r = pw::run_captured(argv);
  if (!r || !r->success()) {
    std::cerr << "failed: " << argv.front() << " " << argv[1] << "\n" << (r ? r->err : "") << "\n";
    std::exit(1);
  }
}

// A new ledger entry in one chip's record, as a heartbeat would append it.
void touch_chip(const fs::path& library, const std::string& mpn, std::uint64_t at, const std::string& source) {
  fs::path info = library / mpn / "info.json";
  auto value = pw::read_json_value(info);
  pw::Json record = value && value->is_object() ? *value : pw::Json{{"mpn", mpn}};
  if (!record["fetched_via_chain"].is_array()) record["fetched_via_chain"] = pw::Json::array();
  record["fetched_via_chain"].push_back(
      pw::Json{{"at", at}, {"source", source}, {"outcome", "empty"}, {"note", "benchmark"}});
  (void)pw::write_json_file(info, record);
}

struct Series {
  std::vector<double> wall, cpu;
  void add(Timing t) { wall.push_back(t.wall), cpu.push_back(t.cpu); }
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
  std::string text() const {
    return fmt::format("{:.0f} ms wall (cpu {:.0f} ms), worst {:.0f} ms", median(wall) * 1000, median(cpu) * 1000,
                       *std::max_element(wall.begin(), wall.end()) * 1000);
  }
};

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse_options(argc, argv);
  if (!parsed) {
    std::cerr << "usage: library_sync_benchmark --library DIR --program PATH [--runs N] [--scratch DIR]\n";
    return 2;
  }
  Options o = *parsed;
  auto chips = pw::list_chip_dirs(o.library);
  if (!chips || chips->empty()) {
    std::cerr << o.library.string() << " holds no chips\n";
    return 1;
  }
  fs::path a = o.scratch / "engineer-a", b = o.scratch / "engineer-b", remote = o.scratch / "team.git";
  if (!fs::exists(o.scratch / "ready")) {
    // Set up once: A shares a copy of the library, B receives it. A copy of
    // its own: a hard link shares its change time with every other copy the
    // benchmarks make, and git reads a changed time as a file to read again.
    fs::remove_all(o.scratch);
    fs::create_directories(o.scratch);
    must({"cp", "-a", o.library.string(), a.string()});
    must({"git", "init", "-q", "--bare", "-b", "main", remote.string()});
    auto t0 = std::chrono::steady_clock::now();
    run(o, a, {"library", "share", remote.string()});
    double share = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t0 = std::chrono::steady_clock::now();
    run(o, b, {"library", "share", remote.string()});
    double receive = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fmt::print("set-up: first share of {} chips {:.1f} s, received whole by the second engineer in {:.1f} s\n",
               chips->size(), share, receive);
    (void)pw::write_file_atomic(o.scratch / "ready", "");
  }
  // Warm: the index's file times settle and the page cache holds the tree.
  run(o, a, {"library", "status"});
  run(o, b, {"library", "status"});

  Series status, send, merge;
  std::uint64_t at = 1'900'000'000;
  for (unsigned i = 0; i < o.runs; ++i) {
    const std::string& mine = (*chips)[(i * 7) % chips->size()].mpn;
    const std::string& theirs = (*chips)[(i * 13 + 500) % chips->size()].mpn;
    touch_chip(a, mine, ++at, "mouser");
    status.add(run(o, a, {"library", "status"}));
    send.add(run(o, a, {"library", "sync"}));
    // B changes another chip and sends it; A changes one more and merges.
    touch_chip(b, theirs, ++at, "arrow");
    run(o, b, {"library", "sync"});
    touch_chip(a, mine, ++at, "digikey");
    merge.add(run(o, a, {"library", "sync"}));
    run(o, b, {"library", "sync"});
  }
  std::string load;
  if (auto text = pw::read_file("/proc/loadavg")) load = text->substr(0, text->find(' '));
  fmt::print("{} chips, {} runs, medians (load average {}):\n", chips->size(), o.runs, load);
  auto verdict = [](double median, double goal) { return median <= goal ? "met" : "MISSED"; };
  fmt::print("  library status, one chip changed:            {}  goal 500 ms: {}\n", status.text(),
             verdict(Series::median(status.wall), 0.5));
  fmt::print("  library sync, one chip committed and pushed: {}  goal 2000 ms: {}\n", send.text(),
             verdict(Series::median(send.wall), 2.0));
  fmt::print("  library sync, merging the other's chip too:  {}  goal 2000 ms: {}\n", merge.text(),
             verdict(Series::median(merge.wall), 2.0));
  return 0;
}
