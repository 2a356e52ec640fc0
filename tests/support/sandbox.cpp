#include "support/sandbox.h"

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/process.h"
#include "test_paths.h"

namespace pw::test {

namespace {

fs::path standin_state(const Sandbox& sb) { return sb.bin() / ".standin"; }

}  // namespace

// A rule is a JSON object keyed by "program"; each setter below sets one member and returns *this,
// so calls chain.
StandinRule::StandinRule(const std::string& program) : rule_({{"program", program}}) {}

StandinRule& StandinRule::args(const std::vector<std::string>& patterns) {
  rule_["args"] = patterns;
  return *this;
}
StandinRule& StandinRule::json(const Json& members) {
  rule_["json"] = members;
  return *this;
}
StandinRule& StandinRule::json_contains(const Json& members) {
  rule_["json_contains"] = members;
  return *this;
}
StandinRule& StandinRule::out(const std::string& text) {
  rule_["stdout"] = text;
  return *this;
}
StandinRule& StandinRule::err(const std::string& text) {
  rule_["stderr"] = text;
  return *this;
}
StandinRule& StandinRule::exit(int status) {
  rule_["exit"] = status;
  return *this;
}
StandinRule& StandinRule::write_file(const std::string& path, const std::string& content) {
  // "files" is an array, so repeated write_file and copy_file calls add to it instead of replacing
  // it.
  rule_["files"].push_back({{"path", path}, {"content", content}});
  return *this;
}
StandinRule& StandinRule::copy_file(const std::string& from, const std::string& to) {
  rule_["files"].push_back({{"path", to}, {"copy_from", from}});
  return *this;
}
StandinRule& StandinRule::delay_ms(int ms) {
  rule_["delay_ms"] = ms;
  return *this;
}
StandinRule& StandinRule::times(int n) {
  rule_["times"] = n;
  return *this;
}

StandinRule desktop_rule(const std::string& command) {
  // The command word must appear among the arguments, with "**" patterns on both sides.
  return StandinRule("ruvo-desktop").args({"**", command, "**"});
}

StandinRule desktop_rule_on(const std::string& target, const std::string& command) {
  return StandinRule("ruvo-desktop").args({"--target", target, command, "**"});
}

unsigned short free_local_port() {
  // Binding port 0 on the loopback address lets the kernel pick a free port; getsockname reads
  // that port back before the socket is closed.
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
  // A missing or unreadable file yields an empty string, which standin_rule and standin_calls read
  // as no rules and no calls.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Sandbox::Sandbox() : port_(free_local_port()) {
  std::string pattern = (fs::temp_directory_path() / "pw-sandbox-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the directory, so pattern then holds the real
  // root path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  for (const auto& d : {home(), tmp(), bin(), runtime()}) fs::create_directories(d);
  env_ = {
      {"HOME", home().string()},
      // The dashboard keeps its records below the cache folder.
      {"XDG_CACHE_HOME", (home() / ".cache").string()},
      {"PARTWELL_LIB", library().string()},
      {"TMPDIR", tmp().string()},
      {"PATH", bin().string() + ":/usr/local/bin:/usr/bin:/bin"},
      {"PARTWELL_RUNTIME_DIR", runtime().string()},
      {"PARTWELL_DASHBOARD_PORT", std::to_string(port_)},
      {"LANG", "C.UTF-8"},
      // The outside services: a local port nothing answers on, so no test
      // ever reaches the real ones.
      {"PARTWELL_WIKI_URL", "http://127.0.0.1:9"},
      {"PARTWELL_CSE_URL", "http://127.0.0.1:9/"},
      // The stand-in plays the desktop; without it a call fails as it would
      // on a machine without the desktop client, rather than starting the
      // built-in browser (its own tests unset this).
      {"PARTWELL_DESKTOP", "ruvo-desktop"},
      // Likewise the sibling tools: stand-ins or nothing, unless a test asks
      // for the built-in renders and cross-check.
      {"PARTWELL_RENDERER", "external"},
  };
}

namespace {

// Processes that outlived their command (a dashboard started in the
// background, say) carry the sandbox's runtime folder in their environment;
// they are ended with the sandbox so no test leaves a server behind.
void end_leftover_processes(const fs::path& runtime) {
  const std::string marker = "PARTWELL_RUNTIME_DIR=" + runtime.string();
  std::error_code ec;
  // Entries whose names are not all digits are not processes and are skipped, and the test process
  // itself is never signalled.
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid_text = entry.path().filename().string();
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(pid_text));
    if (pid == ::getpid()) continue;
    std::string environ = slurp(entry.path() / "environ");
    std::size_t pos = 0;
    while (pos < environ.size()) {
      std::size_t end = environ.find('\0', pos);
      if (end == std::string::npos) end = environ.size();
      // environ holds NUL-separated "NAME=value" entries. The whole entry must equal the marker,
      // so a runtime path that merely begins with this one does not match.
      if (environ.compare(pos, end - pos, marker) == 0) {
        ::kill(pid, SIGTERM);
        break;
      }
      pos = end + 1;
    }
  }
}

}  // namespace

Sandbox::~Sandbox() {
  // Leftover processes are signalled before the files are removed; the error_code form of
  // remove_all keeps the destructor from throwing.
  end_leftover_processes(runtime());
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
  // A process that fails to start throws; a non-zero exit status is returned in RunResult, not
  // thrown.
  auto r = run_captured(argv, options);
  if (!r) throw std::runtime_error("could not run " + argv[0] + ": " + r.error().message());
  return RunResult{r->exit_code, r->out, r->err};
}

// Relative paths are taken under the sandbox root; absolute paths are used as given.
fs::path Sandbox::resolve(const fs::path& path) const { return path.is_absolute() ? path : root_ / path; }

fs::path Sandbox::write(const fs::path& path, std::string_view content) const {
  fs::path full = resolve(path);
  fs::create_directories(full.parent_path());
  // Missing parent directories are created, and an existing file is truncated.
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return full;
}

fs::path Sandbox::write_chip_file(const std::string& mpn, const std::string& name, std::string_view content) const {
  return write(chip_dir(mpn) / name, content);
}

std::string Sandbox::read(const fs::path& path) const { return slurp(resolve(path)); }

fs::path Sandbox::add_standin(const std::string& program) const {
  fs::path link = bin() / program;
  if (!fs::is_symlink(link)) fs::create_symlink(PARTWELL_STANDIN, link);
  return link;
}

void Sandbox::standin_rule(const StandinRule& rule) const {
  fs::path file = standin_state(*this) / "rules.json";
  fs::create_directories(file.parent_path());
  // Each call rereads rules.json and writes it back with the new rule appended, so rules keep the
  // order they were added in.
  std::string text = slurp(file);
  Json rules = text.empty() ? Json::array() : Json::parse(text);
  rules.push_back(rule.value());
  write(file, rules.dump(2));
}

std::vector<std::vector<std::string>> Sandbox::standin_calls(const std::string& program) const {
  std::vector<std::vector<std::string>> calls;
  std::stringstream lines(slurp(standin_state(*this) / "calls.jsonl"));
  std::string line;
  while (std::getline(lines, line)) {
    // Each line of calls.jsonl is one JSON call record; only calls whose "program" matches are
    // returned, and their "args" are read as a list of strings.
    Json call = Json::parse(line);
    if (call["program"] == program) calls.push_back(call["args"].get<std::vector<std::string>>());
  }
  return calls;
}

void Sandbox::desktop_serves_pull_file() const {
  add_standin("ruvo-desktop");
  standin_rule(desktop_rule("pull_file")
                   .copy_file(desktop_dir().string() + "/{{json.filePaths.0}}",
                              "{{json.saveTo}}/{{name:json.filePaths.0}}")
                   .out(R"({"files":[{"path":"{{esc:json.saveTo}}/{{esc:name:json.filePaths.0}}"}]})"));
}

ProcessRunner Sandbox::runner() const {
  // The lambda captures this, so the Sandbox must outlive the returned runner.
  return [this](const std::vector<std::string>& argv) {
    std::vector<std::string> resolved = argv;
    if (!resolved.empty() && resolved[0].find('/') == std::string::npos && fs::exists(bin() / resolved[0]))
      resolved[0] = (bin() / resolved[0]).string();
    ProcessOptions options;
    options.inherit_env = false;
    options.extra_env.assign(env_.begin(), env_.end());
    return run_captured(resolved, options);
  };
}

}  // namespace pw::test
