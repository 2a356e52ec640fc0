// A scriptable stand-in for the outside programs the tests cannot count on
// (ruvo-desktop and the sibling CAD tools). A sandbox links it into its bin
// folder under the program's name; it never goes on a user's PATH.
//
// Its state lives in <bin>/.standin/ beside the links:
//   calls.jsonl  one line per call, appended: {"program": NAME, "args": [ARGS...]}
//   rules.json   written by the test: an array of rules, tried in order; the
//                first that matches answers the call.
//
// A rule is an object:
//   program    required; the name the stand-in was called under
//   args       patterns for the arguments after the program name: a literal
//              matches itself, "*" any one argument, "**" any run of
//              arguments (none included). Absent: any arguments.
//   json       an object; the call's JSON argument (its last argument that
//              parses as a JSON object) must hold each of these members with
//              an equal value
//   json_contains  an object of texts; each named member of the call's JSON
//              argument must be a string containing that text (an eval
//              answered by what its expression looks for, say)
//   times      answers at most this many calls, then is passed over ("used"
//              counts them; the stand-in keeps it up to date)
//   delay_ms   sleeps this long before answering
//   files      done in order before answering, parent folders created:
//              {"path": P, "content": C} writes C to P,
//              {"path": P, "copy_from": F} copies the file F to P
//   stdout, stderr  printed as given (default empty)
//   exit       the exit status (default 0)
//
// Placeholders, in stdout, stderr and in the path, content and copy_from of
// files, take values from the call:
//   {{arg.N}}        the N-th argument (1 = the first after the program name)
//   {{json}}         the whole JSON argument as compact JSON
//   {{json.a.b.0}}   a member of it (a number selects an array element); text
//                    as it is, any other value as compact JSON
//   {{name:X}}       the last path component of X;  {{dir:X}} all before it
//   {{esc:X}}        X escaped for use inside a JSON string literal
// Filters chain from right to left: "{{esc:name:json.filePaths.0}}".
//
// A call that no rule matches, a placeholder without a value or a file that
// cannot be written ends with exit status 97 and a note on stderr, so a test
// sees the gap instead of a silent default.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr int kGapExit = 97;

struct Gap : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_whole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw Gap("cannot write " + path.string());
}

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The folder holding the link we were started through: the path we were
// given, or the first match on the search path.
fs::path link_folder(const std::string& argv0) {
  if (argv0.find('/') != std::string::npos) return fs::absolute(fs::path(argv0)).parent_path();
  const char* path = std::getenv("PATH");
  std::stringstream entries(path ? path : "");
  std::string dir;
  while (std::getline(entries, dir, ':')) {
    if (dir.empty()) continue;
    std::error_code ec;
    if (fs::exists(fs::path(dir) / argv0, ec)) return fs::absolute(dir);
  }
  throw Gap("cannot find where " + argv0 + " was started from");
}

// Holds an exclusive lock on the state folder for its lifetime, so calls
// running side by side do not lose log lines or use counts.
class StateLock {
 public:
  explicit StateLock(const fs::path& dir) : fd_(::open((dir / "lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~StateLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  int fd_;
};

std::optional<Json> json_argument(const std::vector<std::string>& args) {
  for (auto it = args.rbegin(); it != args.rend(); ++it) {
    Json value = Json::parse(*it, nullptr, false);
    if (!value.is_discarded() && value.is_object()) return value;
  }
  return std::nullopt;
}

bool match_args(const Json& patterns, std::size_t p, const std::vector<std::string>& args, std::size_t a) {
  if (p == patterns.size()) return a == args.size();
  const std::string pattern = patterns[p].get<std::string>();
  if (pattern == "**") {
    for (std::size_t skip = a; skip <= args.size(); ++skip)
      if (match_args(patterns, p + 1, args, skip)) return true;
    return false;
  }
  if (a == args.size()) return false;
  if (pattern != "*" && pattern != args[a]) return false;
  return match_args(patterns, p + 1, args, a + 1);
}

bool rule_matches(const Json& rule, const std::string& program, const std::vector<std::string>& args,
                  const std::optional<Json>& json) {
  if (rule.value("program", "") != program) return false;
  if (rule.contains("times") && rule.value("used", 0) >= rule["times"].get<int>()) return false;
  if (rule.contains("args") && !match_args(rule["args"], 0, args, 0)) return false;
  if (rule.contains("json")) {
    if (!json) return false;
    for (const auto& [key, value] : rule["json"].items())
      if (!json->contains(key) || (*json)[key] != value) return false;
  }
  if (rule.contains("json_contains")) {
    if (!json) return false;
    for (const auto& [key, text] : rule["json_contains"].items()) {
      if (!json->contains(key) || !(*json)[key].is_string()) return false;
      if ((*json)[key].get<std::string>().find(text.get<std::string>()) == std::string::npos) return false;
    }
  }
  return true;
}

struct Call {
  std::vector<std::string> args;
  std::optional<Json> json;
};

std::string source_value(const std::string& source, const Call& call) {
  if (source.rfind("arg.", 0) == 0) {
    std::size_t n = std::stoul(source.substr(4));
    if (n == 0 || n > call.args.size()) throw Gap("no argument " + source);
    return call.args[n - 1];
  }
  if (source == "json" || source.rfind("json.", 0) == 0) {
    if (!call.json) throw Gap("the call has no JSON argument for {{" + source + "}}");
    const Json* at = &*call.json;
    std::stringstream path(source.size() > 4 ? source.substr(5) : "");
    std::string step;
    while (std::getline(path, step, '.')) {
      if (at->is_array() && !step.empty() && step.find_first_not_of("0123456789") == std::string::npos) {
        std::size_t i = std::stoul(step);
        if (i >= at->size()) throw Gap("no value for {{" + source + "}}");
        at = &(*at)[i];
      } else if (at->is_object() && at->contains(step)) {
        at = &(*at)[step];
      } else {
        throw Gap("no value for {{" + source + "}}");
      }
    }
    return at->is_string() ? at->get<std::string>() : compact(*at);
  }
  throw Gap("unknown placeholder {{" + source + "}}");
}

std::string placeholder_value(const std::string& expression, const Call& call) {
  auto colon = expression.find(':');
  if (colon == std::string::npos) return source_value(expression, call);
  std::string filter = expression.substr(0, colon);
  std::string value = placeholder_value(expression.substr(colon + 1), call);
  if (filter == "name") return fs::path(value).filename().string();
  if (filter == "dir") return fs::path(value).parent_path().string();
  if (filter == "esc") {
    std::string literal = compact(Json(value));
    return literal.substr(1, literal.size() - 2);
  }
  throw Gap("unknown filter " + filter);
}

std::string expand(const std::string& text, const Call& call) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    auto open = text.find("{{", pos);
    if (open == std::string::npos) break;
    auto close = text.find("}}", open + 2);
    if (close == std::string::npos) break;
    out.append(text, pos, open - pos);
    out += placeholder_value(text.substr(open + 2, close - open - 2), call);
    pos = close + 2;
  }
  out.append(text, pos);
  return out;
}

void do_files(const Json& rule, const Call& call) {
  if (!rule.contains("files")) return;
  for (const auto& file : rule["files"]) {
    fs::path path = expand(file.at("path").get<std::string>(), call);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (file.contains("copy_from")) {
      fs::path from = expand(file["copy_from"].get<std::string>(), call);
      fs::copy_file(from, path, fs::copy_options::overwrite_existing, ec);
      if (ec) throw Gap("cannot copy " + from.string() + " to " + path.string() + ": " + ec.message());
    } else {
      write_whole(path, expand(file.value("content", ""), call));
    }
  }
}

// Logs the call and picks its rule, under the lock.
std::optional<Json> log_and_pick(const fs::path& state, const std::string& program, const Call& call) {
  fs::create_directories(state);
  StateLock lock(state);
  {
    std::ofstream log(state / "calls.jsonl", std::ios::app | std::ios::binary);
    log << compact(Json{{"program", program}, {"args", call.args}}) << "\n";
  }
  fs::path rules_file = state / "rules.json";
  std::string text = slurp(rules_file);
  if (text.empty()) return std::nullopt;
  Json rules = Json::parse(text);
  for (auto& rule : rules) {
    if (!rule_matches(rule, program, call.args, call.json)) continue;
    if (rule.contains("times")) {
      rule["used"] = rule.value("used", 0) + 1;
      fs::path temp = rules_file;
      temp += ".tmp";
      write_whole(temp, rules.dump(2));
      fs::rename(temp, rules_file);
    }
    return rule;
  }
  return std::nullopt;
}

std::string describe(const std::string& program, const std::vector<std::string>& args) {
  std::string text = program;
  for (const auto& a : args) text += " " + a;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string argv0 = argc > 0 ? argv[0] : "standin";
  std::string program = fs::path(argv0).filename().string();
  Call call;
  for (int i = 1; i < argc; ++i) call.args.emplace_back(argv[i]);
  call.json = json_argument(call.args);
  try {
    fs::path state = link_folder(argv0) / ".standin";
    auto rule = log_and_pick(state, program, call);
    if (!rule) throw Gap("no rule for: " + describe(program, call.args));
    std::string out = expand(rule->value("stdout", ""), call);
    std::string err = expand(rule->value("stderr", ""), call);
    do_files(*rule, call);
    if (int delay = rule->value("delay_ms", 0); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    return rule->value("exit", 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "standin %s: %s\n", program.c_str(), e.what());
    return kGapExit;
  }
}
