// `ruvo-partwell builtin <tool> <args>…`: this program standing in for a
// sibling tool that is not installed (tools/builtin_fallback.h picks it). It
// takes the tool's own command line and answers the way the tool does.
// Hidden from help: users and the agent never type it.
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>

#include "cli/commands.h"
#include "core/file_io.h"
#include "builtin/crosscheck/cross_check.h"
#include "builtin/datasheet/pin_extraction.h"
#include "core/environment.h"
#include "core/text.h"
#include "library/chip_layout.h"
#include "library/library_root.h"
#include "builtin/render/chip_thumbnails.h"
#include "tools/builtin_fallback.h"

namespace pw::cli {

namespace {

using Args = std::vector<std::string>;

// The value after `flag`, when present.
std::optional<std::string> flag_value(const Args& args, const std::string& flag) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == flag) return args[i + 1];
  return std::nullopt;
}

bool has_flag(const Args& args, const std::string& flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

Status unknown_mode(const std::string& tool, const Args& args) {
  return Error(fmt::format("the built-in {} has no mode '{}'", tool, args.empty() ? "" : args.front()));
}

Status thumbnails_for(CommandContext& ctx, const std::string& mpn, const render::ThumbnailRequest& request) {
  if (!is_valid_mpn(mpn)) return Error(fmt::format("invalid MPN '{}'", mpn));
  auto run = render::render_chip_thumbnails(chip_dir(mpn), mpn, request);
  for (const auto& line : run.lines) ctx.out.line("{}", line);
  return run.failed ? Status(Error(fmt::format("some thumbnails of {} could not be drawn", mpn))) : success();
}

Status glyphcast(CommandContext& ctx, const Args& args) {
  // once <MPN>
  if (args.size() == 2 && args[0] == "once") return thumbnails_for(ctx, args[1], {});
  // rerender <MPN> --kind outline: the orientation changed, redraw the 3D views.
  if (args.size() >= 2 && args[0] == "rerender") {
    render::ThumbnailRequest request;
    request.symbol = request.footprint = false;
    request.force = true;
    return thumbnails_for(ctx, args[1], request);
  }
  return unknown_mode("ruvo-glyphcast", args);
}

Status kicad_render(CommandContext& ctx, const std::string& tool, const Args& args, bool symbol) {
  auto file = flag_value(args, "--file");
  auto out = flag_value(args, "--out");
  if (args.empty() || args[0] != "render") return unknown_mode(tool, args);
  if (!file || !out) return Error(fmt::format("{} render needs --file <input> --out <svg>", tool));
  auto r = symbol ? render::render_symbol_file(*file, *out) : render::render_footprint_file(*file, *out);
  if (!r.ok) return Error(fmt::format("rendering {}", *file)).caused_by(r.message);
  ctx.out.ok("{} → {}", *file, *out);
  return success();
}

// One line, once per run, saying that the built-in answered and why: a user
// who expected the sibling tool knows what ran.
void announce_builtin(CommandContext& ctx, const std::string& tool, const std::string& what) {
  auto setting = env_text("PARTWELL_RENDERER");
  if (setting && *setting == "builtin")
    ctx.out.ok("the built-in {} runs in place of {} (PARTWELL_RENDERER=builtin)", what, tool);
  else
    ctx.out.warn("{} is not installed — the built-in {} runs in its place", tool, what);
}

Status tally(CommandContext& ctx, const Args& args) {
  if (args.size() < 2 || args[0] != "check") return unknown_mode("ruvo-tally", args);
  std::filesystem::path dir = args[1];
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return Error(fmt::format("no chip directory at {}", dir.string()));
  announce_builtin(ctx, "ruvo-tally", "cross-check (symbol, footprint, 3D body, datasheet pins)");
  auto check = crosscheck::cross_check_chip(dir);
  auto path = crosscheck::tally_result_path(dir, check.mpn);
  if (Status written = write_json_file(path, crosscheck::tally_result_json(check)); !written)
    return written.error().context(fmt::format("writing {}", path.string()));
  ctx.out.line("{}", crosscheck::check_verdict_line(check));
  if (!has_flag(args, "--json-only")) ctx.out.line("tally {}: {}", check.status, check.summary);
  ctx.out.ok("tally result → {}", path.string());
  return check.exit_code == 0 ? success() : Status(Error(fmt::format("tally {}: {}", check.status, check.summary)));
}

// A datasheet is outside input: this process (run for this one extraction)
// gets a ceiling on CPU time, wall time and memory, so a hostile PDF ends it
// instead of the machine. The result file written beforehand says so then.
void bound_this_process() {
  rlimit cpu{60, 65};
  (void)setrlimit(RLIMIT_CPU, &cpu);
  rlimit memory{rlim_t(3) << 30, rlim_t(3) << 30};
  (void)setrlimit(RLIMIT_AS, &memory);
  (void)alarm(120);
}

// extract <dir> [--force] [--json-only] [--pdf <file>] [--model <name>]
Status pinmine(CommandContext& ctx, const Args& args) {
  if (args.size() < 2 || args[0] != "extract") return unknown_mode("ruvo-pinmine", args);
  std::filesystem::path dir = args[1];
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return Error(fmt::format("no chip directory at {}", dir.string()));
  announce_builtin(ctx, "ruvo-pinmine", "datasheet pin-table extraction");
  if (auto model = flag_value(args, "--model"))
    ctx.out.line("  (--model {}: the built-in reads the pin table itself and has no model to change)", *model);
  std::optional<std::filesystem::path> pdf;
  if (auto given = flag_value(args, "--pdf")) pdf = *given;

  std::string mpn = (dir.has_filename() ? dir : dir.parent_path()).filename().string();
  std::filesystem::path datasheet_file = pdf ? (pdf->is_absolute() ? *pdf : dir / *pdf) : dir / chip_file::pdf(mpn);
  if (Status pre = datasheet::write_unfinished_extraction(dir, mpn, datasheet_file); !pre)
    return pre.error().context("writing the extraction result");
  bound_this_process();
  datasheet::PinExtraction run = datasheet::extract_pin_table(dir, pdf);
  (void)alarm(0);
  if (Status written = datasheet::write_pin_extraction(dir, run); !written)
    return written.error().context("writing the extraction result");
  if (run.status == "ok") {
    ctx.out.ok("pin table: {}", run.summary);
  } else {
    ctx.out.warn("pin table: {} ({})", run.summary, run.status);
    if (run.status == "needs_better_pdf" && !run.candidates.empty())
      ctx.out.line("  other PDFs to try: {}", join(run.candidates, ", "));
  }
  ctx.out.ok("extraction result → {}", (dir / chip_file::extraction_result(mpn)).string());
  if (run.status != "ok") return Error(fmt::format("extraction {}: {}", run.status, run.summary));
  return success();
}

}  // namespace

void register_builtin_tools(CommandTree& tree) {
  CLI::App* cmd = tree.add(tree.root(), tools::kBuiltinCommand, "Run a built-in stand-in of a sibling tool");
  cmd->group("");  // hidden
  // Everything after the command word is the tool's own command line.
  cmd->prefix_command();
  tree.on_run(cmd, [cmd](CommandContext& ctx) -> Status {
    Args all = cmd->remaining();
    if (all.empty()) return Error("builtin needs a tool name and its arguments");
    std::string tool = all.front();
    Args rest(all.begin() + 1, all.end());
    if (tool == "ruvo-glyphcast") return glyphcast(ctx, rest);
    if (tool == "ruvo-symbol") return kicad_render(ctx, tool, rest, true);
    if (tool == "ruvo-footprint") return kicad_render(ctx, tool, rest, false);
    if (tool == "ruvo-tally") return tally(ctx, rest);
    if (tool == "ruvo-pinmine") return pinmine(ctx, rest);
    return Error(fmt::format("no built-in stands in for {}", tool));
  });
}

}  // namespace pw::cli
