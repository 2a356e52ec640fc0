// The one module that starts child processes. Programs are always given as an
// argument vector and found on the search path; nothing goes through a shell.
// A program that cannot be started is an error value carrying the system's
// reason; callers put their own wording around it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace pw {

struct ProcessOutput {
  int exit_code = -1;  // -1 when the child was ended by a signal
  int signal = 0;      // the signal that ended it, else 0
  std::string out;
  std::string err;
  bool timed_out = false;  // stopped (SIGKILL) on reaching the time limit
  bool success() const { return exit_code == 0; }
};

struct ProcessOptions {
  // Bytes written to the child's standard input (then closed). Without it the
  // child reads /dev/null.
  std::optional<std::string> stdin_data;
  // Extra variables set for the child on top of this process's environment
  // (or, with inherit_env false, its whole environment).
  std::vector<std::pair<std::string, std::string>> extra_env;
  bool inherit_env = true;
  // A child still running after this long is killed and reported as
  // timed_out with what it printed so far. Without it the wait is unbounded.
  std::optional<std::chrono::milliseconds> time_limit;
};

// Runs the program to its end, capturing standard output and error.
Result<ProcessOutput> run_captured(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Runs the program to its end with this process's standard streams (output
// meant for the user's terminal). Returns the exit code (-1 on a signal).
Result<int> run_inheriting(const std::vector<std::string>& argv);

// Starts the program in its own session and does not wait for it: it outlives
// this process. Standard input reads /dev/null; standard output and error go
// to `log_file` (appended, created 0666 less the umask) or to /dev/null.
Status spawn_detached(const std::vector<std::string>& argv,
                      const std::optional<std::filesystem::path>& log_file = std::nullopt);

}  // namespace pw

namespace pw {

// A child that talks over a pair of pipes on its descriptors 3 (it reads what
// we write to `to_child`) and 4 (it writes what we read from `from_child`),
// the way a browser's debugging pipe works. Standard input reads /dev/null,
// standard output and error go to `log_file` or /dev/null. Both of our ends
// are close-on-exec, so no later child inherits them.
struct PipedChild {
  int pid = -1;
  int to_child = -1;
  int from_child = -1;
};
Result<PipedChild> spawn_with_pipe_pair(const std::vector<std::string>& argv,
                                        const std::optional<std::filesystem::path>& log_file = std::nullopt);

// Waits for a child started by spawn_with_pipe_pair (or any child of ours)
// without blocking: true when it has ended (and is reaped).
bool child_has_ended(int pid);

}  // namespace pw
