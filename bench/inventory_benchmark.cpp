// Measures what every dashboard poll and every heartbeat pays for the chip
// inventory, against the least work any inventory of the same library must do,
// and the CPU a `heartbeat` command costs.
//
//   inventory_benchmark --library DIR --program PATH [--runs N] [--first-runs N]
//                       [--heartbeats N] [--mpn MPN] [--stage TEXT] [--scratch DIR]
//
// The library is never changed: every measurement runs on a copy made of hard
// links (the program replaces files by rename, so the shared contents stay as
// generated), which keeps the first call — the one that backfills provenance —
// repeatable.
//
// The floor is a minimal walk in this process: list the root, list every chip
// directory with one stat per entry, and read whole every JSON file of a chip
// and its KiCad footprint (the inventory reads that one too). That is the I/O
// an inventory of the library cannot do without, and it leaves out only what
// the inventory adds on top: parsing, building records, serialising. It pays
// no process start-up, so the ratio is not flattered. A stricter floor that
// reads only the files the inventory uses, and the same walk done with
// `find -printf` and `cat` as child processes, are printed for reference.
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"
#include "core/clock.h"
#include "core/json_text.h"
#include "core/process.h"
#include "inventory/chip_inventory.h"
#include "core/file_io.h"
#include "inventory/inventory_cache.h"
#include "inventory/inventory_json.h"

namespace fs = std::filesystem;

namespace {

using pw::bench::median;
using pw::bench::path_without_bridge;

struct Options {
  fs::path library, program, scratch;
  unsigned runs = 25, first_runs = 5, heartbeats = 7;
  std::string mpn, stage = "downloading STEP";
};

std::optional<Options> parse_options(int argc, char** argv) try {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    std::string value = argv[++i];
    if (key == "--library") o.library = value;
    else if (key == "--program") o.program = value;
    else if (key == "--scratch") o.scratch = value;
    else if (key == "--runs") o.runs = static_cast<unsigned>(std::stoul(value));
    else if (key == "--first-runs") o.first_runs = static_cast<unsigned>(std::stoul(value));
    else if (key == "--heartbeats") o.heartbeats = static_cast<unsigned>(std::stoul(value));
    else if (key == "--mpn") o.mpn = value;
    else if (key == "--stage") o.stage = value;
    else return std::nullopt;
  }
  if (o.library.empty() || o.program.empty() || o.runs == 0 || o.first_runs == 0 || o.heartbeats == 0)
    return std::nullopt;
  if (o.scratch.empty()) o.scratch = o.library.string() + ".run";
  return o;
} catch (const std::exception&) {
  return std::nullopt;  // a count that is not a number
}

// ---- time --------------------------------------------------------------------

struct Sample {
  double wall_ms = 0;
  double user_ms = 0, sys_ms = 0;
  Sample operator+(const Sample& o) const { return {wall_ms + o.wall_ms, user_ms + o.user_ms, sys_ms + o.sys_ms}; }
};

Sample cpu_now(int who) {
  rusage u{};
  ::getrusage(who, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return {0, ms(u.ru_utime), ms(u.ru_stime)};
}

Sample measure(const std::function<void()>& work, int who = RUSAGE_SELF) {
  Sample cpu0 = cpu_now(who);
  auto t0 = std::chrono::steady_clock::now();
  work();
  auto t1 = std::chrono::steady_clock::now();
  Sample cpu1 = cpu_now(who);
  return {std::chrono::duration<double, std::milli>(t1 - t0).count(), cpu1.user_ms - cpu0.user_ms,
          cpu1.sys_ms - cpu0.sys_ms};
}

struct Series {
  std::vector<double> wall, cpu, sys;
  void add(Sample s) {
    wall.push_back(s.wall_ms);
    cpu.push_back(s.user_ms + s.sys_ms);
    sys.push_back(s.sys_ms);
  }
  double wall_median() const { return median(wall); }
  double wall_min() const { return *std::min_element(wall.begin(), wall.end()); }
  double cpu_median() const { return median(cpu); }
  std::string text() const {
    return fmt::format("{:7.1f} ms  (min {:6.1f}; cpu {:6.1f} ms, of which sys {:5.1f})", wall_median(), wall_min(),
                       cpu_median(), median(sys));
  }
};

// ---- the floor ---------------------------------------------------------------

struct WalkTotals {
  std::size_t chips = 0, files = 0, side_files = 0;
  std::uint64_t bytes_listed = 0, bytes_read = 0;
  std::vector<std::string> side_paths;  // filled on request, for the cat reference
};

// Which files the floor reads.
enum class FloorReads {
  AllJson,         // every *.json of a chip, and its .kicad_mod
  InventoryFiles,  // only the files the inventory uses
};

bool ends_with(const char* name, const char* suffix) {
  std::size_t n = std::strlen(name), k = std::strlen(suffix);
  return n >= k && std::memcmp(name + n - k, suffix, k) == 0;
}

bool inventory_file(const std::string& mpn, const char* name) {
  static const char* const kShared[] = {"info.json", "stock.json", ".thumb-errors.json"};
  for (const char* s : kShared)
    if (std::strcmp(name, s) == 0) return true;
  std::size_t n = std::strlen(name);
  if (n <= mpn.size() || std::memcmp(name, mpn.data(), mpn.size()) != 0) return false;
  const char* rest = name + mpn.size();
  static const char* const kOwn[] = {"-file-provenance.json", "-thumbs.json", "-extraction.result.json",
                                     "-validation-status.json", ".partloom.json", ".kicad_mod"};
  for (const char* s : kOwn)
    if (std::strcmp(rest, s) == 0) return true;
  return false;
}

std::uint64_t read_all(int dir_fd, const char* name, std::vector<char>& buffer) {
  int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::uint64_t total = 0;
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    total += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  return total;
}

// The least an inventory must do: see every entry, stat every file, read the
// files whose content it uses.
WalkTotals floor_walk(const fs::path& root, FloorReads reads, bool keep_paths = false) {
  WalkTotals t;
  std::vector<char> buffer(1 << 16);
  DIR* r = ::opendir(root.c_str());
  if (!r) return t;
  while (dirent* e = ::readdir(r)) {
    if (e->d_type != DT_DIR || e->d_name[0] == '.') continue;
    std::string mpn = e->d_name;
    int chip_fd = ::openat(::dirfd(r), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (chip_fd < 0) continue;
    DIR* d = ::fdopendir(chip_fd);
    ++t.chips;
    while (dirent* f = ::readdir(d)) {
      if (std::strcmp(f->d_name, ".") == 0 || std::strcmp(f->d_name, "..") == 0) continue;
      struct stat st {};
      if (::fstatat(chip_fd, f->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      ++t.files;
      t.bytes_listed += static_cast<std::uint64_t>(st.st_size);
      bool read = reads == FloorReads::AllJson
                      ? ends_with(f->d_name, ".json") || (ends_with(f->d_name, ".kicad_mod") && inventory_file(mpn, f->d_name))
                      : inventory_file(mpn, f->d_name);
      if (!read) continue;
      ++t.side_files;
      t.bytes_read += read_all(chip_fd, f->d_name, buffer);
      if (keep_paths) t.side_paths.push_back((root / mpn / f->d_name).string());
    }
    ::closedir(d);
  }
  ::closedir(r);
  return t;
}

// ---- the inventory as /api/library serves it ---------------------------------

struct InventoryRun {
  Sample compute, serialise;  // serialise includes releasing the summary
  std::string json;
};

// How the summary becomes text: written directly (what /api/library serves),
// or through the ordered JSON tree (the general way, for comparison).
enum class Serialise { Direct, ThroughTree };

InventoryRun run_inventory(const fs::path& root, std::uint64_t now, Serialise how = Serialise::Direct) {
  InventoryRun run;
  std::optional<pw::InventorySummary> summary;
  run.compute = measure([&] {
    auto r = pw::compute_inventory(root, now);
    if (!r) {
      std::cerr << "compute_inventory failed: " << r.error().message() << "\n";
      std::exit(1);
    }
    summary = std::move(*r);
  });
  run.serialise = measure([&] {
    run.json = how == Serialise::Direct ? pw::to_compact_json(*summary)
                                        : pw::to_compact_json(pw::to_ordered_json(*summary));
    summary.reset();
  });
  return run;
}

// ---- the library copies ------------------------------------------------------

void link_copy(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::create_hard_links);
}

// What identifies a file's content: a rewrite by rename gives a new inode.
using Snapshot = std::map<std::string, std::tuple<ino_t, off_t, std::int64_t>>;

Snapshot snapshot(const fs::path& root) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    s[e.path().string()] = {st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return s;
}

std::size_t changed_files(const Snapshot& before, const Snapshot& after) {
  std::size_t n = 0;
  for (const auto& [path, id] : after) {
    auto it = before.find(path);
    if (it == before.end() || it->second != id) ++n;
  }
  for (const auto& [path, id] : before)
    if (!after.count(path)) ++n;
  return n;
}

// ---- the heartbeat -----------------------------------------------------------

// A port nothing listens on: bound (so nobody else takes it) but never
// listening, so a connection is refused at once.
struct ClosedPort {
  int fd = -1;
  unsigned port = 0;
  ClosedPort() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~ClosedPort() {
    if (fd >= 0) ::close(fd);
  }
};

struct HeartbeatRun {
  Sample sample;
  pw::ProcessOutput output;
};

HeartbeatRun run_heartbeat(const Options& o, const fs::path& library, const fs::path& runtime, unsigned port) {
  pw::ProcessOptions options;
  options.extra_env = {{"PARTWELL_LIB", library.string()},
                       {"PARTWELL_DASHBOARD_PORT", std::to_string(port)},
                       {"PARTWELL_RUNTIME_DIR", runtime.string()},
                       {"PATH", path_without_bridge()}};
  HeartbeatRun run;
  // The child's own time and that of the programs it waited for (curl).
  std::optional<pw::Result<pw::ProcessOutput>> out;
  run.sample = measure(
      [&] { out = pw::run_captured({fs::absolute(o.program).string(), "heartbeat", o.mpn, o.stage}, options); },
      RUSAGE_CHILDREN);
  if (!*out) {
    std::cerr << "cannot run " << o.program.string() << ": " << out->error().message() << "\n";
    std::exit(1);
  }
  run.output = std::move(**out);
  return run;
}

// The chip a heartbeat names by default: the middle one of the library.
std::string middle_chip(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root))
    if (e.is_directory()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names.empty() ? std::string() : names[names.size() / 2];
}

std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown CPU";
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse_options(argc, argv);
  if (!parsed) {
    std::cerr << "usage: inventory_benchmark --library DIR --program PATH [--runs N] [--first-runs N] "
                 "[--heartbeats N] [--mpn MPN] [--stage TEXT] [--scratch DIR]\n";
    return 2;
  }
  Options o = *parsed;
  if (!fs::is_directory(o.library)) {
    std::cerr << o.library.string() << " is not a directory\n";
    return 1;
  }
  const std::uint64_t now = pw::unix_now_seconds();
  fs::remove_all(o.scratch);
  fs::create_directories(o.scratch);
  const fs::path library = o.scratch / "library";
  fmt::print("machine: {} cores, {}; load average at start {}\n", std::thread::hardware_concurrency(), cpu_model(),
             load_average());

  // First calls, each on a fresh copy: they backfill what landed by hand.
  Series first;
  std::size_t first_writes = 0;
  bool first_equals_second = true;
  for (unsigned k = 0; k < o.first_runs; ++k) {
    link_copy(o.library, library);
    floor_walk(library, FloorReads::AllJson);  // page cache and the new directory entries warm
    Snapshot before = snapshot(library);
    InventoryRun a = run_inventory(library, now);
    first.add(a.compute + a.serialise);
    first_writes = changed_files(before, snapshot(library));
    InventoryRun b = run_inventory(library, now);
    first_equals_second = first_equals_second && a.json == b.json;
  }

  // Later calls, interleaved with the floors so that drift in the machine's
  // load hits them alike.
  WalkTotals all = floor_walk(library, FloorReads::AllJson);
  WalkTotals used = floor_walk(library, FloorReads::InventoryFiles, true);
  for (int i = 0; i < 2; ++i) (void)run_inventory(library, now);
  Snapshot before = snapshot(library);
  Series floor, strict, compute, serialise, total, tree;
  std::size_t json_bytes = 0;
  bool same_text = true;
  for (unsigned i = 0; i < o.runs; ++i) {
    floor.add(measure([&] { floor_walk(library, FloorReads::AllJson); }));
    strict.add(measure([&] { floor_walk(library, FloorReads::InventoryFiles); }));
    InventoryRun run = run_inventory(library, now);
    compute.add(run.compute);
    serialise.add(run.serialise);
    total.add(run.compute + run.serialise);
    json_bytes = run.json.size();
    InventoryRun through_tree = run_inventory(library, now, Serialise::ThroughTree);
    tree.add(through_tree.serialise);
    same_text = same_text && through_tree.json == run.json;
  }
  std::size_t later_writes = changed_files(before, snapshot(library));

  // The floor with ordinary tools; their time is counted with the children's.
  Series tools;
  std::vector<std::string> find_argv{"find", library.string(), "-printf", "%s %T@ %p\\n"};
  std::vector<std::string> cat_argv{"cat"};
  cat_argv.insert(cat_argv.end(), used.side_paths.begin(), used.side_paths.end());
  for (unsigned i = 0; i < o.runs; ++i) {
    Sample children = cpu_now(RUSAGE_CHILDREN);
    Sample s = measure([&] {
      (void)pw::run_captured(find_argv);
      (void)pw::run_captured(cat_argv);
    });
    Sample after = cpu_now(RUSAGE_CHILDREN);
    s.user_ms += after.user_ms - children.user_ms;
    s.sys_ms += after.sys_ms - children.sys_ms;
    tools.add(s);
  }

  auto row = [](const std::string& label, const Series& series) {
    fmt::print("{:<66}{}\n", label, series.text());
  };
  fmt::print("library: {}: {} chips, {} files ({:.1f} per chip), {:.1f} MB\n", o.library.string(), all.chips,
             all.files, double(all.files) / std::max<std::size_t>(1, all.chips), all.bytes_listed / 1e6);
  fmt::print("medians of {} runs (first calls: {}), page cache warm; wall time, and cpu = user + sys\n\n", o.runs,
             o.first_runs);
  row(fmt::format("floor: list, stat all, read {} JSON files + footprints ({:.1f} MB)", all.side_files,
                  all.bytes_read / 1e6),
      floor);
  row(fmt::format("  strict floor: read only the {} files the inventory uses", used.side_files), strict);
  row("  reference: find -printf + cat, as child processes", tools);
  row(fmt::format("inventory, first call on a fresh copy (writes {} files)", first_writes), first);
  row("inventory, later calls: compute_inventory", compute);
  row(fmt::format("  to_compact_json(summary) ({:.1f} MB), release", json_bytes / 1e6), serialise);
  row("    compare: to_compact_json(to_ordered_json(summary))", tree);
  row("  together, as /api/library serves it", total);
  double ratio = total.wall_median() / floor.wall_median();
  double cpu_ratio = total.cpu_median() / floor.cpu_median();
  fmt::print("\nratio to the floor: {:.2f}x wall, {:.2f}x cpu; to the strict floor: {:.2f}x wall, {:.2f}x cpu\n",
             ratio, cpu_ratio, total.wall_median() / strict.wall_median(), total.cpu_median() / strict.cpu_median());
  // On a machine shared with other work, wall time also counts the waits for
  // the other processes; cpu time is the work itself, so the goal is judged
  // on it.
  fmt::print("goal, within 1.2x of the floor in cpu time: {}\n", verdict(cpu_ratio <= 1.2));
  fmt::print("files written by later calls: {}; second call serialises as the first: {}; both ways give the same "
             "text: {}\n",
             later_writes, first_equals_second ? "yes" : "NO", same_text ? "yes" : "NO");
  bool sound = later_writes == 0 && first_equals_second && same_text;

  // The dashboard's polls: the records kept between calls, each chip folder
  // listed and compared with its stamp.
  // The polls come seconds after the files were written (the copy's links
  // changed every file's change time during this run).
  auto poll_time = [] { return pw::unix_now_seconds() + 10; };
  pw::InventoryCache cache;
  (void)cache.library(library, poll_time());
  Series unchanged, one_changed;
  bool cache_sound = true;
  std::string mpn_changed = middle_chip(library);
  for (unsigned i = 0; i < o.runs; ++i) {
    std::shared_ptr<const std::string> held;
    unchanged.add(measure([&] {
      auto answer = cache.library(library, poll_time());
      if (answer) held = answer->body;
    }));
    cache_sound = cache_sound && cache.records_built() == 0 && held;
    // Replaced as a writer of this program does; the record of that chip
    // alone is built again.
    (void)pw::write_file_atomic(library / mpn_changed / "stock.json", fmt::format("{{\"bench_run\":{}}}", i));
    one_changed.add(measure([&] { (void)cache.library(library, poll_time()); }));
    cache_sound = cache_sound && cache.records_built() == 1;
  }
  auto fresh = pw::compute_inventory(library, poll_time());
  auto cached = cache.library(library, poll_time());
  cache_sound = cache_sound && fresh && cached && pw::to_compact_json(*fresh) == *cached->body;
  fmt::print("\ndashboard polls with the records kept between them ({} chips):\n", all.chips);
  row("  unchanged library (nothing noticed: list the root, reuse the text)", unchanged);
  row(fmt::format("  one chip changed ({}: stock.json replaced)", mpn_changed), one_changed);
  double unchanged_share = unchanged.cpu_median() / total.cpu_median();
  fmt::print("goal, an unchanged poll within 5% of a full scan's cpu: {} ({:.1f}%); one changed chip reads that chip "
             "alone and the text equals a fresh scan: {} ({:.1f}% of a full scan)\n",
             verdict(unchanged_share <= 0.05), 100 * unchanged_share, cache_sound ? "yes" : "NO",
             100 * one_changed.cpu_median() / total.cpu_median());
  sound = sound && cache_sound;

  // Start-up: a read-only command against `true`, each a whole process, as a
  // build farm runs them.
  Series start_true, start_sources;
  for (unsigned i = 0; i < 3 * o.runs; ++i) {
    start_true.add(measure([&] { (void)pw::run_captured({"true"}); }, RUSAGE_CHILDREN));
    start_sources.add(measure([&] { (void)pw::run_captured({fs::absolute(o.program).string(), "sources"}); },
                              RUSAGE_CHILDREN));
  }
  fmt::print("\nstart-up, {} runs each:\n", 3 * o.runs);
  row("  true", start_true);
  row("  ruvo-partwell sources", start_sources);
  double start_ratio = start_sources.wall_median() / start_true.wall_median();
  fmt::print("goal, `sources` within 3x of `true` in wall time: {} ({:.1f}x; cpu {:.1f}x)\n", verdict(start_ratio <= 3),
             start_ratio, start_sources.cpu_median() / std::max(0.01, start_true.cpu_median()));

  // The heartbeat command, no dashboard listening, no desktop bridge on PATH.
  if (o.mpn.empty()) o.mpn = middle_chip(library);
  ClosedPort closed;
  if (closed.port == 0) {
    std::cerr << "no local port to leave closed\n";
    return 1;
  }
  fs::path runtime = o.scratch / "runtime";
  fs::create_directories(runtime);
  (void)run_heartbeat(o, library, runtime, closed.port);  // warm
  Series heartbeat;
  bool unreachable_reported = true;
  for (unsigned i = 0; i < o.heartbeats; ++i) {
    HeartbeatRun run = run_heartbeat(o, library, runtime, closed.port);
    heartbeat.add(run.sample);
    unreachable_reported = unreachable_reported && run.output.exit_code == 0 &&
                           run.output.out.find("WARN: dashboard unreachable") != std::string::npos;
  }
  // The same call on an empty library: what the heartbeat costs whatever the
  // library holds (start-up, the ledger, the curl to a closed port).
  fs::path empty_library = o.scratch / "empty-library";
  fs::create_directories(empty_library);
  (void)run_heartbeat(o, empty_library, runtime, closed.port);  // warm
  Series empty_heartbeat;
  for (unsigned i = 0; i < o.heartbeats; ++i) empty_heartbeat.add(run_heartbeat(o, empty_library, runtime, closed.port).sample);
  fmt::print("\nheartbeat {} \"{}\" (port {} closed, no ruvo-desktop on PATH), {} runs:\n", o.mpn, o.stage,
             closed.port, o.heartbeats);
  row(fmt::format("  the child with what it waited for (curl), {} chips", all.chips), heartbeat);
  row("  the same on an empty library", empty_heartbeat);
  fmt::print("goal, under 60 ms of cpu at 1,000 chips: {} ({:.1f} ms; {:.1f} ms more than on the empty library); exit 0 "
             "with the unreachable warning every time: {}\n",
             verdict(heartbeat.cpu_median() <= 60), heartbeat.cpu_median(),
             heartbeat.cpu_median() - empty_heartbeat.cpu_median(), unreachable_reported ? "yes" : "NO");
  sound = sound && unreachable_reported;

  fs::remove_all(o.scratch);
  return sound ? 0 : 1;
}
