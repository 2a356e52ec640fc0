// The one rule that decides whether a sibling tool runs as itself or as this
// program's built-in replacement: the built-in runs when the tool is not on
// the search path, or always with PARTWELL_RENDERER=builtin (never with
// PARTWELL_RENDERER=external). The replacement
// speaks the same command line, prints the same report lines and writes the
// same files, so callers never know which one ran.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/process_runner.h"
#include "tools/sibling_tools.h"

namespace pw::tools {

// The hidden command word that runs a built-in: `ruvo-partwell builtin <tool> <args>…`.
inline constexpr const char* kBuiltinCommand = "builtin";

// Tools this program can stand in for: ruvo-glyphcast, ruvo-symbol,
// ruvo-footprint, ruvo-tally, ruvo-pinmine (its pin-table reading only).
bool has_builtin(const std::string& program);

struct FallbackInputs {
  std::optional<std::string> renderer_setting;              // $PARTWELL_RENDERER
  std::function<bool(const std::string&)> on_search_path;   // is this program installed?
  std::string self_program;                                 // this program's own path (or name)
};

// `argv` unchanged when its tool runs as itself; else this program's hidden
// mode with the same arguments.
Argv with_builtin_fallback(const Argv& argv, const FallbackInputs& inputs);

// The inputs of this process: its environment, $PATH and own executable.
FallbackInputs fallback_inputs_from_environment();

// `run` with every command line passed through the fallback rule first: how
// the commands and the dashboard start sibling tools on this machine.
ProcessRunner with_builtin_fallback(ProcessRunner run, FallbackInputs inputs);

}  // namespace pw::tools
