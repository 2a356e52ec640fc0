// A sandbox for black-box tests of the program: its own HOME, library,
// TMPDIR, runtime folder and dashboard port, and a PATH whose first entry is
// a folder of stand-in programs. Everything lives in one temporary folder
// that is removed afterwards.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/process_runner.h"

namespace pw::test {

namespace fs = std::filesystem;

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// One answer of a stand-in program (rule format: tests/standins/standin.cpp).
// Built in place: StandinRule("ruvo-tally").args({"check", "*", "--json-only"}).exit(1).err("boom").
class StandinRule {
 public:
  explicit StandinRule(const std::string& program);

  // Argument patterns after the program name: literals, "*" (one), "**" (any run).
  StandinRule& args(const std::vector<std::string>& patterns);
  // Members the call's JSON argument must hold with these values.
  StandinRule& json(const Json& members);
  // String members of the call's JSON argument that must contain these texts.
  StandinRule& json_contains(const Json& members);
  StandinRule& out(const std::string& text);
  StandinRule& err(const std::string& text);
  StandinRule& exit(int status);
  StandinRule& write_file(const std::string& path, const std::string& content);
  StandinRule& copy_file(const std::string& from, const std::string& to);
  StandinRule& delay_ms(int ms);
  // Answers at most `n` calls, so a later rule can answer the next ones.
  StandinRule& times(int n);

  const Json& value() const { return rule_; }

 private:
  Json rule_;
};

// A ruvo-desktop rule for one command word, with or without --target.
StandinRule desktop_rule(const std::string& command);
// A ruvo-desktop rule for one command word on one --target.
StandinRule desktop_rule_on(const std::string& target, const std::string& command);

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const fs::path& root() const { return root_; }
  fs::path home() const { return root_ / "home"; }
  fs::path library() const { return root_ / "library"; }
  fs::path tmp() const { return root_ / "tmp"; }
  fs::path bin() const { return root_ / "bin"; }
  fs::path runtime() const { return root_ / "run"; }
  fs::path config_dir() const { return home() / ".config" / "ruvo-partwell"; }
  fs::path chip_dir(const std::string& mpn) const { return library() / mpn; }
  unsigned short dashboard_port() const { return port_; }

  // Runs the program with these arguments inside the sandbox.
  RunResult run(const std::vector<std::string>& args) const;
  RunResult run_with_input(const std::vector<std::string>& args, const std::string& input) const;

  // The environment runs get, as NAME=value pairs.
  std::vector<std::pair<std::string, std::string>> environment() const { return {env_.begin(), env_.end()}; }

  // Environment of the next runs; unset removes a variable entirely.
  void set_env(const std::string& name, const std::string& value) { env_[name] = value; }
  void unset_env(const std::string& name) { env_.erase(name); }

  // Writes a file (parents created); relative paths are under root().
  fs::path write(const fs::path& path, std::string_view content) const;
  // Writes a file into a chip directory of the library.
  fs::path write_chip_file(const std::string& mpn, const std::string& name, std::string_view content) const;
  std::string read(const fs::path& path) const;

  // Stand-in programs. add_standin links the stand-in into bin() under
  // `program`; rules are tried in the order added.
  fs::path add_standin(const std::string& program) const;
  void standin_rule(const StandinRule& rule) const;
  // The argument vectors (program name left out) of every recorded call of
  // `program`, oldest first.
  std::vector<std::vector<std::string>> standin_calls(const std::string& program) const;
  // The user's laptop as ruvo-desktop sees it: remote paths of pull_file and
  // desktop_watch_files live under this folder.
  fs::path desktop_dir() const { return root_ / "desktop"; }
  // Installs ruvo-desktop (when needed) with a pull_file that copies
  // desktop_dir()/<remote path> into the request's saveTo and answers
  // {"files":[{"path": <the copy>}]}.
  void desktop_serves_pull_file() const;

  // Runs an outside program the way the program under test would: the
  // sandbox's environment, and a bare name found in bin() first.
  ProcessRunner runner() const;

 private:
  fs::path resolve(const fs::path& path) const;
  fs::path root_;
  unsigned short port_;
  std::map<std::string, std::string> env_;
};

// The whole content of a file ("" when it cannot be read).
std::string slurp(const fs::path& path);

// A TCP port on 127.0.0.1 that nothing listens on right now.
unsigned short free_local_port();

}  // namespace pw::test
