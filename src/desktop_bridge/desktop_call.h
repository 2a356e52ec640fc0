// One run of the desktop application's command-line client: the argument
// vector it takes and the strict reading of what it answers. The reply is the
// JSON document on standard output; a client that cannot start, exits
// non-zero or prints something else is an error value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json_text.h"
#include "core/process_runner.h"

namespace pw {

inline constexpr const char* kDesktopProgram = "ruvo-desktop";

// ruvo-desktop [--target T] <command> [<argument>]
std::vector<std::string> desktop_argv(const std::string& command, const std::optional<std::string>& argument,
                                      const std::optional<std::string>& target);

// Runs the command with the compact JSON text of `argument` (none for the
// commands that take no argument) and parses its reply. Errors name `who`
// answered: the desktop client, or what answers in its place.
Result<Json> run_desktop_call(const ProcessRunner& runner, const std::string& command,
                              const std::optional<OrderedJson>& argument, const std::optional<std::string>& target,
                              std::string_view who = kDesktopProgram);

// The delivery flavour: a client that cannot start fails with "ruvo-desktop
// unreachable: …"; otherwise the JSON on standard output is the reply
// whatever the exit status, and output that is not JSON becomes
// {"ok": <exit status was zero>, "raw": <the output>}, so the caller can
// still judge what the desktop said.
Result<Json> run_delivery_call(const ProcessRunner& runner, const std::string& command, const OrderedJson& argument,
                               const std::optional<std::string>& target);

// Standard output as text (bad UTF-8 replaced) parsed as JSON, whatever the
// exit status; nullopt when it is not JSON.
std::optional<Json> parse_desktop_stdout(const ProcessOutput& output);

}  // namespace pw
