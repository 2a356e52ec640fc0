#include "support/sandbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/process.h"

namespace pw::test {

unsigned short free_local_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Sandbox::Sandbox() : port_(free_local_port()) {
  std::string pattern = (fs::temp_directory_path() / "pw-sandbox-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  for (const auto& d : {home(), tmp(), bin(), runtime()}) fs::create_directories(d);
  env_ = {
      {"HOME", home().string()},
      {"PARTWELL_LIB", library().string()},
      {"TMPDIR", tmp().string()},
      {"PATH", bin().string() + ":/usr/local/bin:/usr/bin:/bin"},
      {"PARTWELL_RUNTIME_DIR", runtime().string()},
      {"PARTWELL_DASHBOARD_PORT", std::to_string(port_)},
      {"LANG", "C.UTF-8"},
  };
}

Sandbox::~Sandbox() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

RunResult Sandbox::run(const std::vector<std::string>& args) const { return run_with_input(args, ""); }

RunResult Sandbox::run_with_input(const std::vector<std::string>& args, const std::string& input) const {
  std::vector<std::string> argv{PARTWELL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.inherit_env = false;
  options.extra_env.assign(env_.begin(), env_.end());
  if (!input.empty()) options.stdin_data = input;
  auto r = run_captured(argv, options);
  if (!r) throw std::runtime_error("could not run " + argv[0] + ": " + r.error().message());
  return RunResult{r->exit_code, r->out, r->err};
}

fs::path Sandbox::resolve(const fs::path& path) const { return path.is_absolute() ? path : root_ / path; }

fs::path Sandbox::write(const fs::path& path, std::string_view content) const {
  fs::path full = resolve(path);
  fs::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return full;
}

fs::path Sandbox::write_chip_file(const std::string& mpn, const std::string& name, std::string_view content) const {
  return write(chip_dir(mpn) / name, content);
}

std::string Sandbox::read(const fs::path& path) const { return slurp(resolve(path)); }

}  // namespace pw::test
