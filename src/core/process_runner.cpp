#include "core/process_runner.h"

namespace pw {

ProcessRunner system_process_runner() {
  return [](const std::vector<std::string>& argv) { return run_captured(argv); };
}

}  // namespace pw
