/*
 * Rewrites sibling-tool command lines so they run this program's built-in replacement, and wraps a
 * ProcessRunner so that every command it starts goes through that rewrite. The decision reads a
 * FallbackInputs, which fallback_inputs_from_environment fills from PARTWELL_RENDERER, the
 * search-path check and the program's own executable path.
 */
#include "tools/builtin_fallback.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <sstream>

#include "core/environment.h"

namespace pw::tools {

bool has_builtin(const std::string& program) {
  static const std::array<const char*, 5> kBuiltins = {"ruvo-glyphcast", "ruvo-symbol", "ruvo-footprint",
                                                       "ruvo-tally", "ruvo-pinmine"};
  // argv[0] must match a name exactly, so a tool given by a path is not matched and runs as given.
  return std::find(kBuiltins.begin(), kBuiltins.end(), program) != kBuiltins.end();
}

Argv with_builtin_fallback(const Argv& argv, const FallbackInputs& inputs) {
  if (argv.empty() || !has_builtin(argv.front())) return argv;
  // "external": only the sibling programs themselves, as on the maker's machines.
  if (inputs.renderer_setting && *inputs.renderer_setting == "external") return argv;
  bool forced = inputs.renderer_setting && *inputs.renderer_setting == "builtin";
  // An empty on_search_path function counts as not installed, so the built-in runs.
  if (!forced && inputs.on_search_path && inputs.on_search_path(argv.front())) return argv;
  // For example, {ruvo-symbol, a, b} becomes {<self>, builtin, ruvo-symbol, a, b}.
  Argv builtin{inputs.self_program.empty() ? std::string("ruvo-partwell") : inputs.self_program, kBuiltinCommand};
  builtin.insert(builtin.end(), argv.begin(), argv.end());
  return builtin;
}

FallbackInputs fallback_inputs_from_environment() {
  FallbackInputs inputs;
  inputs.renderer_setting = env_text("PARTWELL_RENDERER");
  inputs.on_search_path = program_on_search_path;
  auto self = self_executable_path();
  inputs.self_program = self ? self->string() : "ruvo-partwell";
  return inputs;
}

ProcessRunner with_builtin_fallback(ProcessRunner run, FallbackInputs inputs) {
  // The setting and the self path are fixed when the wrapper is built. Only the search path is
  // checked again for each command.
  return [run = std::move(run), inputs = std::move(inputs)](const std::vector<std::string>& argv) {
    return run(with_builtin_fallback(argv, inputs));
  };
}

}  // namespace pw::tools
