// A program the test starts and leaves running (a server), with its output
// collected in files, ended when the test is done with it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pw::test {

class BackgroundProgram {
 public:
  // Starts argv with exactly `env` as its environment; output goes to files
  // in `output_dir`.
  BackgroundProgram(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
                    const std::filesystem::path& output_dir);
  ~BackgroundProgram();  // ends it (SIGTERM) when still running
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  std::string out() const;
  std::string err() const;
  // Waits until standard output holds `text`; false on time-out or exit.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The exit status once it has ended within `limit`, else nullopt.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);

 private:
  int pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_file_, err_file_;
};

}  // namespace pw::test
