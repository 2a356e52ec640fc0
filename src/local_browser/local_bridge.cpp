/*
 * Turns a desktop-client command line into a ProcessOutput that carries a JSON reply on stdout and
 * an exit status. run_local_bridge removes an optional timeout prefix, the client name and a
 * --target pair, then parses the command and its JSON-object argument. It answers listing, status,
 * CAD and file commands locally. The remaining browser_ commands go to ask_browser_host, which
 * reaches the per-user host socket through connect_or_start and exchanges one JSON line each way.
 */
#include "local_browser/local_bridge.h"

#include <unistd.h>

#include <thread>

#include "local_browser/host_socket.h"
#include "local_browser/local_files.h"
#include "core/environment.h"

namespace pw {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Serialises the reply compactly as stdout and passes err through unchanged, so callers must
// supply any trailing newline themselves.
ProcessOutput answer(int exit_code, const Json& reply, const std::string& err = {}) {
  ProcessOutput out;
  out.exit_code = exit_code;
  out.out = to_compact_json(reply);
  out.err = err;
  return out;
}

// Sets ok to false and error to the message while keeping any fields the caller passed in, such as
// errorCode, then exits 1 with the message as a line on stderr.
ProcessOutput failure(const std::string& message, Json reply = Json::object()) {
  reply["ok"] = false;
  reply["error"] = message;
  return answer(1, reply, message + "\n");
}

// Commands beginning with kicad_ or fusion_ match by prefix; send_files matches only by its exact
// name.
bool is_cad_bridge_command(const std::string& command) {
  return command.starts_with("kicad_") || command.starts_with("fusion_") || command == "send_files";
}

// First tries a host that is already listening. Otherwise it spawns the host detached, logging to
// host.log in the folder, and polls every 20 ms for up to 10 s, so a slow or failed start becomes
// an error that points at the log instead of a hang. The caller owns the returned descriptor and
// must close it.
Result<int> connect_or_start(const fs::path& folder) {
  fs::path socket = host_socket_path(folder);
  if (auto fd = connect_to_host_socket(socket)) return *fd;
  // PARTWELL_BROWSER_HOST names the program when this one is not it (a test
  // binary driving the bridge in-process).
  std::string program = "ruvo-partwell";
  // Picks the program in this order: the environment variable when it is non-empty, then the
  // running executable's path, then the fixed default name.
  if (auto named = env_raw("PARTWELL_BROWSER_HOST"); named && !named->empty())
    program = *named;
  else if (auto self = self_executable_path())
    program = self->string();
  std::vector<std::string> argv{program, kBrowserHostCommand};
  if (auto started = spawn_detached(argv, folder / "host.log"); !started)
    return started.error().context("starting the browser host");
  // The host listens within a moment; Chromium itself starts on the first
  // command, inside the request.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    if (auto fd = connect_to_host_socket(socket)) return *fd;
  }
  return Error(fmt::format("the browser host did not start (see {})", (folder / "host.log").string()));
}

// These three are the only commands allowed to start a browser when no host is running.
bool starts_browser(const std::string& command) {
  return command == "browser_open_window" || command == "browser_open_tab" || command == "browser_fetch_url";
}

// A successful connect shows a host is listening. The probe descriptor is closed at once, so the
// real request opens its own connection.
bool host_is_running() {
  auto folder = browser_host_folder();
  if (!folder) return true;  // let the request report the folder's fault
  auto fd = connect_to_host_socket(host_socket_path(*folder));
  if (!fd) return false;
  ::close(*fd);
  return true;
}

}  // namespace

// Sends one compact JSON line {command, argument} and waits up to 300 s for one reply line. The
// reply's exit, stdout and stderr fields fill the ProcessOutput; when absent they default to exit
// 1 and empty text.
Result<ProcessOutput> ask_browser_host(const std::string& command, const Json& argument) {
  auto folder = browser_host_folder();
  if (!folder) return folder.error();
  auto fd = connect_or_start(*folder);
  if (!fd) return fd.error();
  // Closes the descriptor on every return below, including failures while sending or reading.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{*fd};
  Json request = {{"command", command}, {"argument", argument}};
  if (auto sent = write_line(*fd, to_compact_json(request)); !sent)
    return sent.error().context("talking to the browser host");
  // A page's promise may take its time; the host answers every request.
  auto line = read_line(*fd, 300s);
  if (!line) return line.error().context("waiting for the browser host");
  auto reply = parse_json(*line);
  if (!reply || !reply->is_object()) return Error("the browser host answered something that is not JSON");
  ProcessOutput out;
  out.exit_code = reply->value("exit", 1);
  out.out = reply->value("stdout", "");
  out.err = reply->value("stderr", "");
  return out;
}

// Example: {"timeout","30","client","--target","T","browser_list_tabs","{}"} skips two entries for
// timeout and one for the client name, takes T as target, takes browser_list_tabs as the command
// and parses "{}" as the argument. Any arguments after the JSON are ignored.
Result<ProcessOutput> run_local_bridge(const std::vector<std::string>& argv) {
  std::size_t i = 0;
  // Compares only the file name, so a full path to timeout also matches; its seconds value is
  // skipped without being read.
  if (i < argv.size() && fs::path(argv[i]).filename() == "timeout") i += 2;
  ++i;  // the desktop client's own name
  std::optional<std::string> target;
  // --target is recognised only directly after the client name and only when a value follows;
  // otherwise it is read as the command.
  if (i + 1 < argv.size() && argv[i] == "--target") {
    target = argv[i + 1];
    i += 2;
  }
  // A missing command exits 2, like an unknown command, which keeps usage errors apart from failed
  // commands (exit 1).
  if (i >= argv.size()) return answer(2, Json::object(), "no command given\n");
  std::string command = argv[i++];
  Json argument = Json::object();
  if (i < argv.size()) {
    auto parsed = parse_json(argv[i]);
    // Only a JSON object is accepted; an array or a number fails with exit 1.
    if (!parsed || !parsed->is_object()) return failure(fmt::format("{}: the argument is not a JSON object", command));
    argument = std::move(*parsed);
  }

  // One bridge (this browser), never paused, and no desktop to route to.
  if (command == "bridge_list")
    return answer(0, {{"bridges", Json::array({{{"name", "pup"}, {"paused", false}, {"status", "running"}, {"instanceCount", 1}}})},
                      {"connected", Json::array()}});
  if (command == "status") return answer(0, {{"clients", 0}, {"backend", "built-in browser"}});
  // Answers in the desktop's reply shape with success false, exits 1 and puts the same text on
  // stderr.
  if (is_cad_bridge_command(command))
    return answer(1, {{"success", false}, {"bridgeConnected", false}, {"error", "not available without the desktop application"}},
                  fmt::format("{}: not available without the desktop application\n", command));
  // The path defaults to the Downloads alias, the timeout to 60000 ms and the glob to every name.
  // A watch that times out still exits 0 with ok false, because watch_for_file returns that
  // outcome as a value rather than an error.
  if (command == "desktop_watch_files") {
    auto folder = resolve_watch_folder(argument.value("path", "Downloads"));
    if (!folder) return failure(folder.error().message());
    std::uint64_t timeout = 60000;
    if (auto ms = json_uint(argument, "timeoutMs")) timeout = *ms;
    auto watched = watch_for_file(*folder, argument.value("glob", "*"), std::chrono::milliseconds(timeout));
    if (!watched) return failure(watched.error().message());
    return answer(0, *watched);
  }
  // Only the first entry of filePaths is pulled. It resolves through the same aliases as a watch,
  // and saveTo defaults to the working directory.
  if (command == "pull_file") {
    const Json* paths = json_member(argument, "filePaths");
    if (!paths || !paths->is_array() || paths->empty() || !paths->front().is_string())
      return failure("pull_file needs one path in filePaths");
    auto source = resolve_watch_folder(paths->front().get<std::string>());
    if (!source) return failure(source.error().message());
    auto pulled = pull_local_file(*source, argument.value("saveTo", "."));
    if (!pulled) return failure(pulled.error().message());
    return answer(0, *pulled);
  }
  if (command.starts_with("nbrowser_")) return failure(fmt::format("{}: there is no native-browser bridge here", command));
  // rfind at position 0 is a prefix test; any command without the browser_ prefix is unknown and
  // exits 2.
  if (command.rfind("browser_", 0) != 0) return answer(2, Json::object(), fmt::format("unknown command {}\n", command));
  // With no host running there is no window either: commands on an existing
  // window answer so at once instead of starting a browser just to say it
  // (a heartbeat scrolling a dashboard that is not open, say).
  if (!host_is_running() && !starts_browser(command)) {
    // Window listings are answered as empty, with exit 0, without starting a host.
    if (command == "browser_list_tabs") return answer(0, {{"tabs", Json::array()}});
    if (command == "browser_list_windows") return answer(0, {{"windows", Json::array()}});
    if (command == "browser_rescan") return answer(0, {{"ok", true}, {"liveSessions", Json::array()}});
    if (command == "browser_use_profile" || command == "browser_profiles" || command == "browser_credentials") {
      // answered by the host without a browser; cheap to start it
    } else {
      // The session id is JSON-quoted, so a missing id shows as "" in the message; errorCode
      // travels in the reply.
      return failure(fmt::format("no open window for session {}", to_compact_json(Json(argument.value("sessionId", "")))),
                     {{"errorCode", "session_not_found"}});
    }
  }
  // Only transport errors become exit-1 failures here; any reply from the host, even a failing
  // one, is passed through unchanged.
  auto asked = ask_browser_host(command, argument);
  if (!asked) return failure(asked.error().text());
  return asked;
}

}  // namespace pw
