/*
 * Wraps core/process calls as ProcessRunner values: two capture output through run_captured, with
 * or without a time limit, and one prints to this process's streams.
 */
#include "core/process_runner.h"

namespace pw {

ProcessRunner system_process_runner() {
  return [](const std::vector<std::string>& argv) { return run_captured(argv); };
}

ProcessRunner system_process_runner(std::chrono::milliseconds limit) {
  return [limit](const std::vector<std::string>& argv) {
    ProcessOptions options;
    options.time_limit = limit;
    return run_captured(argv, options);
  };
}

ProcessRunner terminal_process_runner() {
  return [](const std::vector<std::string>& argv) -> Result<ProcessOutput> {
    auto status = run_inheriting(argv);
    // A program that cannot start returns its error unchanged; on success out and err stay empty.
    if (!status) return status.error();
    ProcessOutput output;
    output.exit_code = *status;
    return output;
  };
}

}  // namespace pw
