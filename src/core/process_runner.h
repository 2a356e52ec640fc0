// "Run this argument vector to its end and capture what it prints", as a
// value. Modules that talk to outside programs take one so their logic can be
// driven by a scripted fake in tests; the real one is core/process.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"

namespace pw {

using ProcessRunner = std::function<Result<ProcessOutput>(const std::vector<std::string>& argv)>;

// Runs through run_captured with this process's environment.
ProcessRunner system_process_runner();

// As system_process_runner, killing a child that runs longer than `limit`
// (the answer then has timed_out set).
ProcessRunner system_process_runner(std::chrono::milliseconds limit);

// Runs the program with this process's standard streams, for tools whose
// output is progress meant for the user's terminal: the answer carries the
// exit status and no captured text.
ProcessRunner terminal_process_runner();

}  // namespace pw
