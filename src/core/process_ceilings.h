// Ceilings set on a child itself, for programs that read outside input with
// code that may crash or run away (the STEP reader): past its CPU seconds it
// gets SIGXCPU (then SIGKILL), past its address space its allocations fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"

namespace pw {

struct ProcessCeilings {
  std::uint64_t cpu_seconds = 0;   // 0: none
  std::uint64_t memory_bytes = 0;  // 0: none
};

// run_captured with the ceilings set on the child.
Result<ProcessOutput> run_captured(const std::vector<std::string>& argv, const ProcessOptions& options,
                                   const ProcessCeilings& ceilings);

}  // namespace pw
