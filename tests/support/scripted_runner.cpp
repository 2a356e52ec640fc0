/*
 * Answers calls of outside programs from a script: on() queues prefix and answer pairs, and
 * runner() returns a closure over this object that records each argument vector and returns the
 * first unused answer whose prefix matches. The ScriptedRunner must therefore outlive that runner.
 */
#include "support/scripted_runner.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace pw::test {

ProcessOutput finished(const std::string& out, int exit_code, const std::string& err) {
  ProcessOutput output;
  output.out = out;
  output.err = err;
  output.exit_code = exit_code;
  return output;
}

void ScriptedRunner::on(const std::vector<std::string>& argv_prefix, Result<ProcessOutput> answer) {
  answers_.push_back({argv_prefix, std::move(answer)});
}

ProcessRunner ScriptedRunner::runner() {
  return [this](const std::vector<std::string>& argv) -> Result<ProcessOutput> {
    calls_.push_back(argv);
    for (auto& answer : answers_) {
      // A prefix longer than argv cannot match; skipping it here keeps std::equal inside argv.
      if (answer.used || answer.prefix.size() > argv.size()) continue;
      if (!std::equal(answer.prefix.begin(), answer.prefix.end(), argv.begin())) continue;
      answer.used = true;
      return answer.result;
    }
    std::string shown;
    for (const auto& a : argv) shown += a + " ";
    ADD_FAILURE() << "unscripted call: " << shown;
    return Error("unscripted call");
  };
}

}  // namespace pw::test
