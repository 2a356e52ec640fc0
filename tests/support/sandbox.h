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

namespace pw::test {

namespace fs = std::filesystem;

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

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

  // Environment of the next runs; unset removes a variable entirely.
  void set_env(const std::string& name, const std::string& value) { env_[name] = value; }
  void unset_env(const std::string& name) { env_.erase(name); }

  // Writes a file (parents created); relative paths are under root().
  fs::path write(const fs::path& path, std::string_view content) const;
  // Writes a file into a chip directory of the library.
  fs::path write_chip_file(const std::string& mpn, const std::string& name, std::string_view content) const;
  std::string read(const fs::path& path) const;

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
