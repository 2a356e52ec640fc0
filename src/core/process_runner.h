// "Run this argument vector to its end and capture what it prints", as a
// value. Modules that talk to outside programs take one so their logic can be
// driven by a scripted fake in tests; the real one is core/process.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"

namespace pw {

using ProcessRunner = std::function<Result<ProcessOutput>(const std::vector<std::string>& argv)>;

// Runs through run_captured with this process's environment.
ProcessRunner system_process_runner();

}  // namespace pw
