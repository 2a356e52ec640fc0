// A fake ProcessRunner for unit tests of code that runs outside programs:
// it answers from a script instead of starting anything, and records every
// argument vector it was given.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"
#include "core/process_runner.h"

namespace pw::test {

// What a finished program printed and returned.
ProcessOutput finished(const std::string& out, int exit_code = 0, const std::string& err = "");

class ScriptedRunner {
 public:
  // The next call whose argument vector starts with `argv_prefix` gets
  // `answer` (a finished program, or an error for one that could not start).
  // Each answer is used once, in the order given.
  void on(const std::vector<std::string>& argv_prefix, Result<ProcessOutput> answer);

  // The runner to hand to the code under test. A call nobody scripted fails
  // the test and answers as a program that could not start.
  ProcessRunner runner();

  const std::vector<std::vector<std::string>>& calls() const { return calls_; }

 private:
  struct Answer {
    std::vector<std::string> prefix;
    Result<ProcessOutput> result;
    bool used = false;
  };
  std::vector<Answer> answers_;
  std::vector<std::vector<std::string>> calls_;
};

}  // namespace pw::test
