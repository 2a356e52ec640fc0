// The machine's effects as one value: programs run and waited for (captured,
// or on this process's terminal), programs started and left running, the
// clock and a pause. The command line builds the real one once and hands it
// down; tests hand a scripted one to the same logic.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process_runner.h"

namespace pw {

// Starts a program that outlives the caller; its output goes to the log file
// when one is given (appended), else nowhere.
using DetachedStarter =
    std::function<Status(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& log_file)>;

struct Machine {
  ProcessRunner run;              // waited for, its output captured
  ProcessRunner run_on_terminal;  // waited for, printing on this process's terminal (exit status only)
  DetachedStarter start_detached;
  std::function<std::uint64_t()> now_millis;  // Unix milliseconds
  std::function<void(std::chrono::milliseconds)> pause;

  // Unix seconds, from the same clock.
  std::uint64_t now_seconds() const { return now_millis() / 1000; }

  // This machine: core/process, the system clock, the calling thread's sleep.
  static Machine system();
};

}  // namespace pw
