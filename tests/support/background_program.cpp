/*
 * Starts a program with posix_spawn and lets it run beside the test, its standard input read from
 * /dev/null and its standard output and error written to numbered files that out() and err()
 * reread on each call. wait_for_output polls that output file, wait_for_exit polls waitpid and
 * keeps the first status it reaps, and the destructor relies on wait_for_exit to end a program
 * still running.
 */
#include "support/background_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "support/sandbox.h"

namespace pw::test {

namespace {

// Numbers each started program's files, so programs sharing one output folder never overwrite each
// other's output within one test process.
std::atomic<int> next_id{0};

}  // namespace

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv,
                                     const std::vector<std::pair<std::string, std::string>>& env,
                                     const std::filesystem::path& output_dir) {
  std::filesystem::create_directories(output_dir);
  int id = next_id++;
  out_file_ = output_dir / ("background-" + std::to_string(id) + ".out");
  err_file_ = output_dir / ("background-" + std::to_string(id) + ".err");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> c_env, c_argv;
  // These pointers point into env_text and args, which must stay alive until posix_spawn has
  // returned.
  for (auto& e : env_text) c_env.push_back(e.data());
  c_env.push_back(nullptr);
  std::vector<std::string> args = argv;
  for (auto& a : args) c_argv.push_back(a.data());
  c_argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn does no PATH search, so argv[0] must be a path to the program; the environment is
  // exactly env, nothing inherited.
  int rc = posix_spawn(&pid, c_argv[0], &actions, nullptr, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("could not start " + argv[0]);
  pid_ = pid;
}

BackgroundProgram::~BackgroundProgram() {
  if (status_ || pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  // Gives the program five seconds to end after SIGTERM, then kills it and reaps it so no zombie
  // is left.
  if (!wait_for_exit(std::chrono::seconds(5))) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string BackgroundProgram::out() const { return slurp(out_file_); }
std::string BackgroundProgram::err() const { return slurp(err_file_); }

bool BackgroundProgram::wait_for_output(const std::string& text, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (out().find(text) != std::string::npos) return true;
    // Once it has ended, checks the output once more, since the text may have been written between
    // the check above and the exit.
    if (wait_for_exit(std::chrono::milliseconds(0))) return out().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::optional<int> BackgroundProgram::wait_for_exit(std::chrono::milliseconds limit) {
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A program ended by a signal reports -1.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace pw::test
