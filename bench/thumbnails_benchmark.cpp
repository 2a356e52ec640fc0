// Measures what `thumbnails` (the whole library, not forced) costs per chip
// besides the renderers themselves.
//
//   thumbnails_benchmark --library DIR [--program PATH] [--runs N]
//
// In process: render_library with a renderer that answers at once (three
// pictures drawn) and preview tools that do nothing, so the time is the
// program's own walk: listing, the checks that decide which previews to
// draw, reading the renderer's lines. With --program, the built program runs
// `thumbnails` against tools that are /bin/true, which adds the cost of
// starting each child process; the number of children per chip is printed.
//
// Nothing is forced and the stand-ins write nothing, so the library is left
// as it was.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/process.h"
#include "thumbnails/thumbnails.h"

namespace fs = std::filesystem;

namespace {

double cpu_seconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  fs::path library, program;
  unsigned runs = 25;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--library") library = argv[i + 1];
    else if (flag == "--program") program = argv[i + 1];
    else if (flag == "--runs") runs = static_cast<unsigned>(std::stoul(argv[i + 1]));
  }
  if (library.empty()) {
    std::cerr << "usage: thumbnails_benchmark --library DIR [--program PATH] [--runs N]\n";
    return 2;
  }

  std::size_t calls = 0;
  pw::ThumbnailTools tools{[&calls](const std::vector<std::string>& argv) -> pw::Result<pw::ProcessOutput> {
    ++calls;
    pw::ProcessOutput out;
    out.exit_code = 0;
    if (argv.front() == "ruvo-glyphcast") out.out = "OK: sym → a\nOK: fp → b\nOK: 3d → c\n";
    return out;
  }};
  std::vector<double> wall, cpu;
  std::size_t chips = 0;
  for (unsigned r = 0; r < runs; ++r) {
    calls = 0;
    double cpu0 = cpu_seconds(RUSAGE_SELF);
    auto t0 = std::chrono::steady_clock::now();
    auto results = pw::render_library(tools, library, false);
    wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    cpu.push_back(cpu_seconds(RUSAGE_SELF) - cpu0);
    chips = results.size();
  }
  if (chips == 0) {
    std::cerr << "no chips in " << library << "\n";
    return 1;
  }
  fmt::print("in process, {} chips, {} tool calls per run, median of {} runs:\n", chips, calls, runs);
  fmt::print("  wall {:.1f} ms ({:.1f} µs per chip), cpu {:.1f} ms ({:.1f} µs per chip)\n", median(wall) * 1e3,
             median(wall) * 1e6 / chips, median(cpu) * 1e3, median(cpu) * 1e6 / chips);

  if (program.empty()) return 0;
  fs::path bin = fs::temp_directory_path() / fmt::format("thumbnails-bench-{}", ::getpid());
  fs::create_directories(bin);
  for (const char* tool : {"ruvo-glyphcast", "ruvo-symbol", "ruvo-footprint", "ruvo-sfconvert"})
    fs::create_symlink("/bin/true", bin / tool);
  const char* path = std::getenv("PATH");
  pw::ProcessOptions options;
  options.extra_env = {{"PARTWELL_LIB", fs::absolute(library).string()},
                       {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}};
  std::vector<double> program_wall, program_cpu;
  const unsigned program_runs = std::max(1u, runs / 5);
  for (unsigned r = 0; r < program_runs; ++r) {
    double cpu0 = cpu_seconds(RUSAGE_CHILDREN);
    auto t0 = std::chrono::steady_clock::now();
    auto ran = pw::run_captured({program.string(), "thumbnails"}, options);
    program_wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    program_cpu.push_back(cpu_seconds(RUSAGE_CHILDREN) - cpu0);
    if (!ran || !ran->success()) {
      std::cerr << "the program failed: " << (ran ? ran->err : ran.error().message()) << "\n";
      return 1;
    }
  }
  fs::remove_all(bin);
  fmt::print("`{} thumbnails` with /bin/true as every tool, median of {} runs:\n", program.string(), program_runs);
  fmt::print("  wall {:.0f} ms ({:.2f} ms per chip), cpu with its children {:.0f} ms ({:.2f} ms per chip), "
             "{:.1f} children per chip\n",
             median(program_wall) * 1e3, median(program_wall) * 1e3 / chips, median(program_cpu) * 1e3,
             median(program_cpu) * 1e3 / chips, static_cast<double>(calls) / chips);
  return 0;
}
