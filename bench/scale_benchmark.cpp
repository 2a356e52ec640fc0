// How the costs a growing library puts on the dashboard and the agent's
// commands grow with it: each figure measured on libraries of several sizes
// (100, 1,000 and 10,000 chips from `synthetic_library --light 90`), the
// largest judged against its goal.
//
//   scale_benchmark --program PATH --scratch DIR [--runs N] [--git] --library DIR [--library DIR ...]
//
// Per library, on a hard-linked copy (the program replaces files by rename,
// so the generated library never changes):
// - the dashboard's first full read at start-up: from starting `serve` to
//   the first complete `/api/library` answer, wall time;
// - its polls with the records kept between them (in this process): an
//   unchanged library, one chip's `stock.json` replaced, and one when the
//   periodic sweep is due; and, for reference, a poll that compares every
//   folder with its stamp (as without change notices); CPU time;
// - `heartbeat`, `done --mpn`, `gate --mpn` as whole processes with what
//   they wait for (curl), CPU time; `list`, wall time. The heartbeat is
//   measured with a dashboard serving the library (as while `plan` runs;
//   the dashboard's own time per heartbeat is shown beside it) and again
//   with none listening;
// - with --git, `library status` on a copy shared with a bare remote (set
//   up once beside the library, then kept), one chip's record changed;
//   wall time.
// The machine's load average is printed with every library's figures: on a
// shared machine wall time also counts the waits for other processes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"
#include "core/clock.h"
#include "core/file_io.h"
#include "core/json_text.h"
#include "core/process.h"
#include "inventory/chip_inventory.h"
#include "inventory/inventory_cache.h"
#include "library/chip_listing.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using pw::bench::median;
using pw::bench::path_without_bridge;

struct Options {
  fs::path program, scratch;
  std::vector<fs::path> libraries;
  unsigned runs = 9;
  bool git = false;
};

std::optional<Options> parse_options(int argc, char** argv) try {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i];
    if (key == "--git") {
      o.git = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    std::string value = argv[++i];
    if (key == "--program") o.program = fs::absolute(value);
    else if (key == "--scratch") o.scratch = fs::absolute(value);
    else if (key == "--library") o.libraries.push_back(fs::absolute(value));
    else if (key == "--runs") o.runs = static_cast<unsigned>(std::stoul(value));
    else return std::nullopt;
  }
  if (o.program.empty() || o.scratch.empty() || o.libraries.empty() || o.runs == 0) return std::nullopt;
  return o;
} catch (const std::exception&) {
  return std::nullopt;
}

// ---- time --------------------------------------------------------------------

struct Sample {
  double wall_ms = 0, cpu_ms = 0;
};

double cpu_ms(int who) {
  rusage u{};
  ::getrusage(who, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

Sample measure(const std::function<void()>& work, int who) {
  double c0 = cpu_ms(who);
  auto t0 = std::chrono::steady_clock::now();
  work();
  auto t1 = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::milli>(t1 - t0).count(), cpu_ms(who) - c0};
}

struct Series {
  std::vector<double> wall, cpu;
  void add(Sample s) {
    wall.push_back(s.wall_ms);
    cpu.push_back(s.cpu_ms);
  }
  double wall_median() const { return median(wall); }
  double cpu_median() const { return median(cpu); }
};

std::string load_average() {
  auto text = pw::read_file("/proc/loadavg");
  if (!text) return "?";
  std::size_t end = 0;
  for (int fields = 0; fields < 3 && end != std::string::npos; ++fields) end = text->find(' ', end + 1);
  return text->substr(0, end);
}

// ---- children ----------------------------------------------------------------

void must(const std::vector<std::string>& argv, const pw::ProcessOptions& options = {}) {
  auto r = pw::run_captured(argv, options);
  if (!r || !r->success()) {
    std::cerr << "failed: " << argv.front() << " " << (argv.size() > 1 ? argv[1] : "") << "\n"
              << (r ? r->out + r->err : r.error().message()) << "\n";
    std::exit(1);
  }
}

// A local port: bound and left unlistened (connections are refused at
// once), or released for a server to take.
struct Port {
  int fd = -1;
  unsigned number = 0;
  Port() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      number = ntohs(a.sin_port);
  }
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~Port() { release(); }
};

struct Environment {
  fs::path library, home, runtime;
  unsigned port = 0;
  std::vector<std::pair<std::string, std::string>> vars() const {
    return {{"PARTWELL_LIB", library.string()},
            {"HOME", home.string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"PARTWELL_RUNTIME_DIR", runtime.string()},
            {"PARTWELL_DASHBOARD_PORT", std::to_string(port)},
            {"PATH", path_without_bridge()}};
  }
};

// One command as a whole process: its own time and that of what it waited for.
struct CommandRun {
  Sample sample;
  pw::ProcessOutput output;
};

CommandRun run_command(const fs::path& program, const Environment& env, std::vector<std::string> args) {
  args.insert(args.begin(), program.string());
  pw::ProcessOptions options;
  options.extra_env = env.vars();
  std::optional<pw::Result<pw::ProcessOutput>> out;
  CommandRun run;
  run.sample = measure([&] { out = pw::run_captured(args, options); }, RUSAGE_CHILDREN);
  if (!*out) {
    std::cerr << "cannot run " << program.string() << ": " << out->error().message() << "\n";
    std::exit(1);
  }
  run.output = std::move(**out);
  return run;
}

// A dashboard (`serve`) on a port of its own, stopped when it goes.
class Dashboard {
 public:
  Dashboard(const fs::path& program, const Environment& env) {
    Port free;
    free.release();
    port_ = free.number;
    std::string port_text = std::to_string(port_);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    for (const auto& [key, value] : env.vars()) env_text.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = program.string(), serve = "serve", flag = "--port";
    char* argv[] = {prog.data(), serve.data(), flag.data(), port_text.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    started_ = std::chrono::steady_clock::now();
    int failed = posix_spawn(&pid_, prog.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
      std::cerr << "cannot start the dashboard\n";
      std::exit(1);
    }
  }
  ~Dashboard() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Dashboard(const Dashboard&) = delete;
  Dashboard& operator=(const Dashboard&) = delete;

  unsigned port() const { return port_; }

  // Waits for the first complete library answer: the time since the start.
  double first_read_ms() const {
    std::string url = fmt::format("http://127.0.0.1:{}/api/library", port_);
    for (int attempt = 0; attempt < 3000; ++attempt) {
      auto r = pw::run_captured({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-m", "30", url});
      if (r && r->out == "200")
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::cerr << "the dashboard never answered\n";
    std::exit(1);
  }

  // The CPU time it has used so far (in clock ticks, so 10 ms steps).
  double cpu_ms() const {
    auto stat = pw::read_file(fmt::format("/proc/{}/stat", pid_));
    if (!stat) return 0;
    // The fields after the program's name, which is in parentheses.
    std::size_t close = stat->rfind(')');
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < stat->size() && fields.size() < 13) {
      std::size_t space = stat->find(' ', at);
      fields.push_back(stat->substr(at, space - at));
      at = space == std::string::npos ? stat->size() : space + 1;
    }
    if (fields.size() < 13) return 0;
    // utime and stime are the 14th and 15th fields, the 12th and 13th here.
    return (std::stod(fields[11]) + std::stod(fields[12])) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

 private:
  pid_t pid_ = -1;
  unsigned port_ = 0;
  std::chrono::steady_clock::time_point started_;
};

// Until the dashboard's records are on disk below `kept` (they are written
// whole, by a rename), or 30 s have passed.
void wait_for_kept_records(const fs::path& kept) {
  for (int i = 0; i < 600; ++i) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(kept, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->path().extension() == ".snapshot") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::cerr << "the dashboard kept no records below " << kept.string() << "\n";
}

// The dashboard from its start to its first complete library answer.
double first_read_ms(const fs::path& program, const Environment& env) { return Dashboard(program, env).first_read_ms(); }

// A chip in the middle of the library, and one near its end.
std::vector<std::string> chip_names(const fs::path& root) {
  std::vector<std::string> names;
  auto dirs = pw::list_chip_dirs(root);
  if (dirs)
    for (auto& d : *dirs) names.push_back(d.mpn);
  return names;
}

void touch_record(const fs::path& library, const std::string& mpn, std::uint64_t at) {
  fs::path info = library / mpn / "info.json";
  auto value = pw::read_json_value(info);
  pw::Json record = value && value->is_object() ? *value : pw::Json{{"mpn", mpn}};
  if (!record["fetched_via_chain"].is_array()) record["fetched_via_chain"] = pw::Json::array();
  record["fetched_via_chain"].push_back(
      pw::Json{{"at", at}, {"source", "mouser"}, {"outcome", "empty"}, {"note", "benchmark"}});
  (void)pw::write_json_file(info, record);
}

// ---- figures -----------------------------------------------------------------

struct Figures {
  std::size_t chips = 0;
  std::string load;
  double first_read_wall = 0;       // with the records kept by the last run
  double first_read_cold_wall = 0;  // with none kept
  double unchanged_cpu = 0, one_changed_cpu = 0, sweep_due_cpu = 0, every_folder_cpu = 0;
  // The heartbeat with a dashboard serving the library (as while `plan`
  // runs), the dashboard's own time per heartbeat (a mean of clock ticks),
  // and the heartbeat with no dashboard listening.
  double heartbeat_cpu = 0, heartbeat_dashboard_cpu = 0, heartbeat_alone_cpu = 0;
  double done_cpu = 0, gate_cpu = 0;
  double list_wall = 0;
  std::optional<double> status_wall;
};

Figures measure_library(const Options& o, const fs::path& source) {
  Figures f;
  fs::path work = o.scratch / source.filename();
  fs::remove_all(work);
  fs::create_directories(work / "home");
  fs::create_directories(work / "runtime");
  Environment env{work / "library", work / "home", work / "runtime", 0};
  must({"cp", "-al", source.string(), env.library.string()});
  std::vector<std::string> names = chip_names(env.library);
  f.chips = names.size();
  if (names.empty()) {
    std::cerr << source.string() << " holds no chips\n";
    std::exit(1);
  }
  const std::string middle = names[names.size() / 2];
  const std::string late = names[names.size() * 9 / 10];
  Port closed;  // the heartbeat's POST is refused at once
  env.port = closed.number;

  // A first read backfills what landed by hand; the figures are of a
  // library that was read before.
  // (In this process: a whole-library `gate` would also check every datasheet.)
  if (auto warm = pw::compute_inventory(env.library, pw::unix_now_seconds()); !warm) {
    std::cerr << "the inventory failed: " << warm.error().message() << "\n";
    std::exit(1);
  }

  // The dashboard keeps its records in the user's cache folder between
  // runs. A start finds them there (the usual start: the dashboard ran
  // before on this machine) or not (its first start here, or after the
  // program changed): both are measured, each start from the same state.
  const fs::path kept = env.home / ".cache";
  Series first, cold;
  for (unsigned i = 0; i < std::max(3u, o.runs / 3); ++i) {
    fs::remove_all(kept);
    {
      Dashboard dashboard(o.program, env);
      cold.add({dashboard.first_read_ms(), 0});
      // The records are written once the first answer is made, beside the
      // request that takes it; a dashboard stopped at once may not have
      // finished (one that runs for a while always has).
      wait_for_kept_records(kept);
    }
    first.add({first_read_ms(o.program, env), 0});
  }
  f.first_read_wall = first.wall_median();
  f.first_read_cold_wall = cold.wall_median();

  // The polls, in this process as the server runs them; they come seconds
  // after the files were written.
  auto poll_time = [] { return pw::unix_now_seconds() + 10; };
  {
    pw::InventoryCache cache;
    (void)cache.library(env.library, poll_time());
    Series unchanged, one_changed;
    for (unsigned i = 0; i < o.runs; ++i) {
      unchanged.add(measure([&] { (void)cache.library(env.library, poll_time()); }, RUSAGE_SELF));
      (void)pw::write_file_atomic(env.library / middle / "stock.json", fmt::format("{{\"bench_run\":{}}}", i));
      one_changed.add(measure([&] { (void)cache.library(env.library, poll_time()); }, RUSAGE_SELF));
      if (cache.records_built() != 1) {
        std::cerr << "a poll after one change built " << cache.records_built() << " records\n";
        std::exit(1);
      }
    }
    f.unchanged_cpu = unchanged.cpu_median();
    f.one_changed_cpu = one_changed.cpu_median();
    // The polls when the periodic sweep is due (each a sweep period after
    // the last): on a local disk the notices tell every change and nothing
    // is swept.
    Series sweep_due;
    for (unsigned i = 0; i < o.runs; ++i) {
      const std::uint64_t at = poll_time() + (i + 1) * (pw::kInventorySweepSeconds + 1);
      sweep_due.add(measure([&] { (void)cache.library(env.library, at); }, RUSAGE_SELF));
    }
    f.sweep_due_cpu = sweep_due.cpu_median();
  }
  {
    // What every poll costs where notices cannot be had, and what a sweep
    // costs where they may miss changes: every folder compared with its stamp.
    pw::InventoryCache stamps_alone(false);
    (void)stamps_alone.library(env.library, poll_time());
    Series every_folder;
    for (unsigned i = 0; i < std::max(3u, o.runs / 3); ++i)
      every_folder.add(measure([&] { (void)stamps_alone.library(env.library, poll_time()); }, RUSAGE_SELF));
    f.every_folder_cpu = every_folder.cpu_median();
  }

  auto command_series = [&](std::vector<std::string> args, bool wall) {
    (void)run_command(o.program, env, args);  // warm
    Series s;
    for (unsigned i = 0; i < o.runs; ++i) s.add(run_command(o.program, env, args).sample);
    return wall ? s.wall_median() : s.cpu_median();
  };
  const std::vector<std::string> heartbeat{"heartbeat", late, "downloading STEP"};
  {
    Dashboard dashboard(o.program, env);
    (void)dashboard.first_read_ms();
    // What the dashboard does after its first answer (its start-up work)
    // is not the heartbeats'.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    env.port = dashboard.port();
    (void)run_command(o.program, env, heartbeat);  // warm
    Series s;
    double dashboard_before = dashboard.cpu_ms();
    for (unsigned i = 0; i < o.runs; ++i) {
      CommandRun run = run_command(o.program, env, heartbeat);
      if (run.output.out.find("dashboard unreachable") != std::string::npos) {
        std::cerr << "the heartbeat did not reach the dashboard:\n" << run.output.out << "\n";
        std::exit(1);
      }
      s.add(run.sample);
    }
    f.heartbeat_dashboard_cpu = (dashboard.cpu_ms() - dashboard_before) / o.runs;
    f.heartbeat_cpu = s.cpu_median();
    env.port = closed.number;
  }
  f.heartbeat_alone_cpu = command_series(heartbeat, false);
  f.done_cpu = command_series({"done", "--mpn", late}, false);
  f.gate_cpu = command_series({"gate", "--mpn", late}, false);
  f.list_wall = command_series({"list"}, true);

  if (o.git) {
    // Shared once and kept: the first share commits the whole library.
    fs::path shared = source.parent_path() / (source.filename().string() + ".shared");
    fs::path remote = source.parent_path() / (source.filename().string() + ".remote.git");
    Environment senv = env;
    senv.library = shared / "library";
    if (!fs::exists(shared / "ready")) {
      fs::remove_all(shared);
      fs::remove_all(remote);
      fs::create_directories(shared);
      // A copy of its own: a hard link shares its change time with every
      // other copy, and git reads a changed time as a file to read again.
      must({"cp", "-a", source.string(), senv.library.string()});
      must({"git", "init", "-q", "--bare", "-b", "main", remote.string()});
      auto t0 = std::chrono::steady_clock::now();
      auto shared_run = run_command(o.program, senv, {"library", "share", remote.string()});
      if (!shared_run.output.success()) {
        std::cerr << "library share failed:\n" << shared_run.output.out << shared_run.output.err << "\n";
        std::exit(1);
      }
      fmt::print("  (set up once: {} chips shared in {:.0f} s)\n", names.size(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      (void)pw::write_file_atomic(shared / "ready", "");
    }
    (void)run_command(o.program, senv, {"library", "status"});  // warm
    Series status;
    for (unsigned i = 0; i < std::max(3u, o.runs / 2); ++i) {
      touch_record(senv.library, names[(i * 7919) % names.size()], 1'900'000'000 + i);
      status.add(run_command(o.program, senv, {"library", "status"}).sample);
    }
    f.status_wall = status.wall_median();
  }
  f.load = load_average();
  fs::remove_all(work);
  return f;
}

std::string cell(double v) { return v >= 100 ? fmt::format("{:.0f}", v) : fmt::format("{:.1f}", v); }

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse_options(argc, argv);
  if (!parsed) {
    std::cerr << "usage: scale_benchmark --program PATH --scratch DIR [--runs N] [--git] --library DIR "
                 "[--library DIR ...]\n";
    return 2;
  }
  Options o = *parsed;
  fs::create_directories(o.scratch);
  std::vector<Figures> all;
  for (const auto& library : o.libraries) {
    fmt::print("measuring {} (load average {})\n", library.string(), load_average());
    std::fflush(stdout);
    all.push_back(measure_library(o, library));
    const Figures& f = all.back();
    fmt::print("  {} chips: first read {:.0f} ms wall ({:.0f} with nothing kept); polls {:.2f} / {:.2f} / sweep due {:.2f} ms cpu (every folder "
               "{:.0f}); heartbeat {:.0f} (dashboard's part {:.1f}; without a dashboard {:.0f}), done {:.0f}, gate {:.0f} "
               "ms cpu; list {:.0f} ms wall{}\n",
               f.chips, f.first_read_wall, f.first_read_cold_wall, f.unchanged_cpu, f.one_changed_cpu, f.sweep_due_cpu, f.every_folder_cpu,
               f.heartbeat_cpu, f.heartbeat_dashboard_cpu, f.heartbeat_alone_cpu, f.done_cpu, f.gate_cpu, f.list_wall,
               f.status_wall ? fmt::format("; library status {:.0f} ms wall", *f.status_wall) : "");
    std::fflush(stdout);
  }

  struct Row {
    const char* label;
    std::function<std::optional<double>(const Figures&)> value;
    std::optional<double> goal;  // none for a figure shown beside another
  };
  std::vector<Row> rows{
      {"/api/library first read at start, ms wall", [](const Figures& f) { return f.first_read_wall; }, 1500},
      {"  at a first start (nothing kept), ms wall", [](const Figures& f) { return f.first_read_cold_wall; },
       std::nullopt},
      {"/api/library unchanged poll, ms cpu", [](const Figures& f) { return f.unchanged_cpu; }, 5},
      {"/api/library one chip changed, ms cpu", [](const Figures& f) { return f.one_changed_cpu; }, 10},
      {"/api/library poll with the sweep due, ms cpu", [](const Figures& f) { return f.sweep_due_cpu; }, 5},
      // What a poll costs that compares every folder with its stamp: every
      // poll without notices, the sweep where notices may miss changes.
      {"poll comparing every folder, ms cpu", [](const Figures& f) { return f.every_folder_cpu; }, std::nullopt},
      {"heartbeat, ms cpu (with curl)", [](const Figures& f) { return f.heartbeat_cpu; }, 80},
      {"  its dashboard's part, ms cpu (mean)", [](const Figures& f) { return f.heartbeat_dashboard_cpu; }, std::nullopt},
      {"heartbeat without a dashboard, ms cpu", [](const Figures& f) { return f.heartbeat_alone_cpu; }, std::nullopt},
      {"done --mpn, ms cpu", [](const Figures& f) { return f.done_cpu; }, 50},
      {"gate --mpn, ms cpu", [](const Figures& f) { return f.gate_cpu; }, 50},
      {"list, ms wall", [](const Figures& f) { return f.list_wall; }, 1000},
      {"library status, ms wall", [](const Figures& f) { return f.status_wall; }, 1000},
  };
  fmt::print("\n{:<44}", "chips");
  for (const auto& f : all) fmt::print("{:>10}", f.chips);
  fmt::print("{:>8}  verdict at {} chips\n", "goal", all.back().chips);
  bool met = true;
  for (const auto& row : rows) {
    if (!row.value(all.back())) continue;
    fmt::print("{:<44}", row.label);
    for (const auto& f : all) fmt::print("{:>10}", row.value(f) ? cell(*row.value(f)) : "-");
    if (!row.goal) {
      fmt::print("{:>8}\n", "-");
      continue;
    }
    bool ok = *row.value(all.back()) <= *row.goal;
    met = met && ok;
    fmt::print("{:>8}  {}\n", fmt::format("≤ {}", *row.goal), ok ? "met" : "MISSED");
  }
  fmt::print("{:<44}", "load average after each library");
  for (const auto& f : all) fmt::print("  {}", f.load);
  fmt::print("\n");
  return met ? 0 : 1;
}
