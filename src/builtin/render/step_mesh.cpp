#include "builtin/render/step_mesh.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "builtin/render/mesh_wire.h"
#include "builtin/render/step_precheck.h"
#include "core/input_limits.h"
#include "core/loadable_module.h"
#include "core/process.h"
#include "core/process_ceilings.h"
#include "core/signal_name.h"
#include "core/text.h"

namespace pw::render {

namespace {

// A reader that waits instead of computing is stopped too, well after its
// CPU ceiling: on a busy machine a CPU second may take many seconds.
std::uint64_t reader_wall_seconds(const InputLimits& limits) { return 4 * limits.step_cpu_seconds + 60; }

Error reader_failed(const std::filesystem::path& step_file, const ProcessOutput& ran, const InputLimits& limits) {
  const std::string name = step_file.filename().string();
  if (ran.timed_out)
    return Error(fmt::format("{}: the STEP reader did not finish within {} s and was stopped (setting "
                             "PARTWELL_STEP_CPU_SECONDS)",
                             name, reader_wall_seconds(limits)));
  if (ran.signal == SIGXCPU)
    return Error(fmt::format("{}: the STEP reader was killed by {} after {} s of CPU time (setting "
                             "PARTWELL_STEP_CPU_SECONDS)",
                             name, signal_name(ran.signal), limits.step_cpu_seconds));
  if (ran.signal != 0) return Error(fmt::format("{}: the STEP reader was killed by {}", name, signal_name(ran.signal)));
  std::vector<std::string> lines;
  for (std::string_view rest = ran.err; !rest.empty();) {
    auto nl = rest.find('\n');
    std::string_view line = trim(rest.substr(0, nl));
    if (!line.empty()) lines.emplace_back(lossy_utf8(line));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  if (ran.exit_code == kStepReaderOutOfMemory) {
    // What the kernel said when its allocation failed follows, as causes.
    Error error(fmt::format("{}: the STEP reader ran out of memory at its limit of {} (setting "
                            "PARTWELL_STEP_MEMORY_MB)",
                            name, megabytes(limits.step_memory_bytes)));
    for (std::size_t i = 1; i < lines.size(); ++i) error = error.caused_by(lines[i]);
    return error;
  }
  if (lines.empty()) return Error(fmt::format("{}: the STEP reader exited with status {}", name, ran.exit_code));
  Error error(lines.front());
  for (std::size_t i = 1; i < lines.size(); ++i) error = error.caused_by(lines[i]);
  return error;
}

}  // namespace

// The geometry kernel never runs in this process: a file that crashes it or
// runs it away costs the reader process, held to CPU and memory ceilings, and
// is reported, while the command or the server goes on.
Result<Mesh> read_step_mesh(const std::filesystem::path& step_file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(step_file, ec))
    return Error(fmt::format("{} does not exist", step_file.string()));
  const InputLimits limits = InputLimits::from_environment();
  // A file filed before the check existed, or placed by hand, meets it here.
  if (Status checked = check_step_file(step_file, limits); !checked) return checked.error();
  auto reader = program_companion(kStepReaderProgram);
  if (!reader) return reader.error().context("the built-in STEP reader could not be started");
  ProcessOptions options;
  options.time_limit = std::chrono::seconds(reader_wall_seconds(limits));
  auto ran = run_captured({reader->string(), std::filesystem::absolute(step_file).string()}, options,
                          ProcessCeilings{limits.step_cpu_seconds, limits.step_memory_bytes});
  if (!ran) return ran.error().context("the built-in STEP reader could not be started");
  if (!ran->success()) return reader_failed(step_file, *ran, limits);
  return decode_mesh(ran->out);
}

std::string inferred_up_axis(const Box3& bounds) {
  if (bounds.empty()) return "z";
  Vec3 s = bounds.size();
  auto mostly_positive = [](double lo, double hi) { return hi > 0 && hi >= 1.5 * std::max(0.0, -lo); };
  auto centred = [](double lo, double hi) { return std::fabs(lo + hi) <= 0.25 * (hi - lo); };
  // Library models sit on the board plane and rise from it; a model drawn
  // with another axis up rises along that axis and is centred across z.
  if (mostly_positive(bounds.min.z, bounds.max.z)) return "z";
  if (centred(bounds.min.z, bounds.max.z)) {
    if (mostly_positive(bounds.min.y, bounds.max.y)) return "y";
    if (mostly_positive(bounds.min.x, bounds.max.x)) return "x";
  }
  // Otherwise the thinnest axis, when it is clearly the thinnest.
  double smallest = std::min({s.x, s.y, s.z});
  auto clearly = [&](double v, double a, double b) { return v == smallest && v < 0.9 * a && v < 0.9 * b; };
  if (clearly(s.y, s.x, s.z)) return "y";
  if (clearly(s.x, s.y, s.z)) return "x";
  return "z";
}

}  // namespace pw::render
