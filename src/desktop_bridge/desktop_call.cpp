/*
 * Builds the desktop client's argument vector and turns one run of it into a JSON reply, either
 * strictly (run_desktop_call) or leniently (run_delivery_call). Both functions take the process
 * runner as a parameter, so how the process is launched is up to the caller.
 */
#include "desktop_bridge/desktop_call.h"

#include "core/text.h"

namespace pw {

std::vector<std::string> desktop_argv(const std::string& command, const std::optional<std::string>& argument,
                                      const std::optional<std::string>& target) {
  // --target has to come before the command. For example, target lab, command x and argument {}
  // give [program, --target, lab, x, {}].
  std::vector<std::string> argv{kDesktopProgram};
  if (target) {
    argv.push_back("--target");
    argv.push_back(*target);
  }
  argv.push_back(command);
  if (argument) argv.push_back(*argument);
  return argv;
}

std::optional<Json> parse_desktop_stdout(const ProcessOutput& output) { return parse_json(lossy_utf8(output.out)); }

Result<Json> run_desktop_call(const ProcessRunner& runner, const std::string& command,
                              const std::optional<OrderedJson>& argument, const std::optional<std::string>& target,
                              std::string_view who) {
  std::optional<std::string> text;
  if (argument) text = to_compact_json(*argument);
  auto run = runner(desktop_argv(command, text, target));
  // A start failure keeps its own error and gains context. A non-zero exit reports the client's
  // stderr, and its stdout is then not read.
  if (!run) return run.error().context(fmt::format("running {} {}", who, command));
  if (!run->success()) return Error(fmt::format("{} {} failed: {}", who, command, lossy_utf8(run->err)));
  std::string parse_error;
  auto reply = parse_json(lossy_utf8(run->out), &parse_error);
  if (!reply) return Error(fmt::format("parsing {} {} stdout", who, command)).caused_by(parse_error);
  return std::move(*reply);
}

Result<Json> run_delivery_call(const ProcessRunner& runner, const std::string& command, const OrderedJson& argument,
                               const std::optional<std::string>& target) {
  auto run = runner(desktop_argv(command, to_compact_json(argument), target));
  if (!run) return Error(fmt::format("ruvo-desktop unreachable: {}", run.error().message()));
  std::string text = lossy_utf8(run->out);
  // Here the exit status matters only when stdout is not JSON, and then it fills the ok member.
  if (auto reply = parse_json(text)) return std::move(*reply);
  Json fallback = Json::object();
  fallback["ok"] = run->success();
  fallback["raw"] = text;
  return fallback;
}

}  // namespace pw
