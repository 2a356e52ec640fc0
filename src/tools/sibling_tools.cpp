/*
 * Builds the argument vectors for the sibling tools, the viewer servers, the workspace and editor
 * hooks, and this program's own re-runs. Builders for the enumerated tools go through the private
 * helper command, which starts from tool_command and appends the subcommand words, so changing
 * tool_command redirects all of them. The viewer, workspace, editor and self re-run builders spell
 * out their program directly. lbr_build_for_chip gathers from a chip directory what lbr_generate
 * needs, checking which KiCad files exist and reading the BOM sources. Every other builder only
 * assembles strings.
 */
#include "tools/sibling_tools.h"

#include "core/build_config.h"
#include "core/file_io.h"
#include "library/chip_layout.h"
#include "tools/bom_flags.h"

namespace pw::tools {

namespace {

// Where the installation keeps the viewer's script (a build setting).
constexpr const char* kPdfViewerScript = PARTWELL_PDF_VIEWER_SCRIPT;


// The tool followed by its command words.
Argv command(SiblingTool tool, std::initializer_list<std::string> words) {
  // tool_command may return several words; the subcommand always comes after all of them.
  Argv argv = tool_command(tool);
  argv.insert(argv.end(), words);
  return argv;
}

}  // namespace

Argv tool_command(SiblingTool tool) {
  switch (tool) {
    case SiblingTool::Pinmine: return {"ruvo-pinmine"};
    case SiblingTool::Tally: return {"ruvo-tally"};
    case SiblingTool::PartsSearch: return {"ruvo-parts-search"};
    case SiblingTool::Glyphcast: return {"ruvo-glyphcast"};
    case SiblingTool::Symbol: return {"ruvo-symbol"};
    case SiblingTool::Footprint: return {"ruvo-footprint"};
    case SiblingTool::Sfconvert: return {"ruvo-sfconvert"};
  }
  // Every enumerator has a case above, so this empty vector is reached only for a value outside
  // the enum.
  return {};
}

Argv pinmine_extract(const fs::path& chip_dir) {
  // --force and --json-only are always present. The PDF and model variants append their option to
  // this same vector.
  return command(SiblingTool::Pinmine, {"extract", chip_dir.string(), "--force", "--json-only"});
}

Argv pinmine_extract_with_pdf(const fs::path& chip_dir, const fs::path& pdf) {
  Argv argv = pinmine_extract(chip_dir);
  // Example: chip dir /lib/X and a.pdf give the tool words, then extract /lib/X --force
  // --json-only --pdf a.pdf.
  argv.insert(argv.end(), {"--pdf", pdf.string()});
  return argv;
}

Argv pinmine_extract_with_model(const fs::path& chip_dir, const std::string& model) {
  Argv argv = pinmine_extract(chip_dir);
  argv.insert(argv.end(), {"--model", model});
  return argv;
}

Argv tally_check(const fs::path& chip_dir) { return command(SiblingTool::Tally, {"check", chip_dir.string(), "--json-only"}); }

Argv parts_search(const std::string& mpn) { return command(SiblingTool::PartsSearch, {"search", mpn}); }

Argv symbol_render(const fs::path& kicad_sym, const fs::path& svg) {
  return command(SiblingTool::Symbol, {"render", "--file", kicad_sym.string(), "--out", svg.string()});
}

Argv symbol_render_pinmine(const fs::path& extracted_json, const fs::path& svg) {
  return command(SiblingTool::Symbol, {"render-pinmine", "--file", extracted_json.string(), "--out", svg.string()});
}

Argv footprint_render(const fs::path& kicad_mod, const fs::path& svg) {
  return command(SiblingTool::Footprint, {"render", "--file", kicad_mod.string(), "--out", svg.string()});
}

Argv footprint_render_pinmine(const fs::path& extracted_json, const fs::path& svg) {
  return command(SiblingTool::Footprint, {"render-pinmine", "--file", extracted_json.string(), "--out", svg.string()});
}

Argv footprint_placement(const fs::path& chip_dir, const std::string& mpn) {
  // The file is the chip's extracted footprint JSON; with --write the placement command rewrites
  // it in place.
  return command(SiblingTool::Footprint,
                 {"placement", "--write", "--file", (chip_dir / chip_file::footprint_extracted(mpn)).string()});
}

Argv glyphcast_once(const std::string& mpn) { return command(SiblingTool::Glyphcast, {"once", mpn}); }

Argv glyphcast_rerender_outline(const std::string& mpn) {
  return command(SiblingTool::Glyphcast, {"rerender", mpn, "--kind", "outline"});
}

Argv sfconvert(const fs::path& library_file, const fs::path& out_dir, const std::string& name) {
  return command(SiblingTool::Sfconvert,
                 {"convert", library_file.string(), "--out-dir", out_dir.string(), "--name", name});
}

Argv lbr_generate(const LbrBuild& build) {
  // The program name is spelled here rather than taken from tool_command, because the generator is
  // not one of the enumerated tools.
  Argv argv{"ruvo-lbr", "generate"};
  // A missing file leaves its option out entirely rather than passing an empty path.
  if (build.symbol) argv.insert(argv.end(), {"--sym", build.symbol->string()});
  if (build.footprint) argv.insert(argv.end(), {"--fp", build.footprint->string()});
  argv.insert(argv.end(), {"--name", build.name, "--output", build.output.string()});
  // The BOM flags come last, already split into separate arguments.
  argv.insert(argv.end(), build.bom_flags.begin(), build.bom_flags.end());
  return argv;
}

LbrBuild lbr_build_for_chip(const fs::path& chip_dir, const std::string& mpn, const fs::path& output) {
  LbrBuild build;
  // is_plain_file keeps a directory or other non-regular entry with the expected name from being
  // passed as a source file.
  if (fs::path sym = chip_dir / chip_file::kicad_sym(mpn); is_plain_file(sym)) build.symbol = sym;
  if (fs::path mod = chip_dir / chip_file::kicad_mod(mpn); is_plain_file(mod)) build.footprint = mod;
  build.name = mpn;
  build.output = output;
  // Reads the chip's BOM sources from disk, so this builder, unlike the others, depends on the
  // folder's contents.
  build.bom_flags = bom_flags(read_bom_sources(chip_dir, mpn), mpn);
  return build;
}

// The port is written in decimal, so 8080 becomes the argument "8080".
Argv viewer_serve(const std::string& tool, std::uint16_t port) { return {tool, "serve", "--port", std::to_string(port)}; }

Argv step_view(std::uint16_t port, const fs::path& step_file) {
  // --no-open keeps the viewer from opening anything itself; the STEP file path comes last.
  return {"ruvo-step", "view", "--no-open", "--port", std::to_string(port), step_file.string()};
}

// The script path is fixed at build time, so the server always runs the installed copy.
Argv pdf_viewer_serve(std::uint16_t port) { return {"node", kPdfViewerScript, "--port", std::to_string(port)}; }

Argv workspace_tab_open(const std::string& url) {
  return {"ruvo-cli", "workspace", "tab-open", "--url", url, "--title", "ruvo-partwell"};
}

Argv vscode_reveal(const fs::path& path) { return {"ruvo-vscode", "reveal", path.string()}; }

Argv partloom_view_library(const fs::path& chip_dir) { return {"ruvo-partloom", "view-library", chip_dir.string()}; }

Argv partwell_serve(const std::string& program, std::uint16_t port) {
  return {program, "serve", "--port", std::to_string(port)};
}

// The MPN of a kick comes from a request: "--" ends the options before it,
// and the thumbnails option takes it glued to its name, so an MPN that looks
// like an option is never read as one.
Argv partwell_refetch(const std::string& program, const std::string& mpn, const std::string& format,
                      const std::string& source) {
  // Every element before -- is a fixed option with its value, so an MPN like "-x" lands after --
  // as a positional argument.
  return {program, "refetch", "--format", format, "--source", source, "--", mpn};
}

// The same -- guard as the refetch command keeps a dash-led MPN positional.
Argv partwell_validate(const std::string& program, const std::string& mpn) { return {program, "validate", "--", mpn}; }

Argv partwell_thumbnails(const std::string& program, const std::string& mpn) {
  // Gluing the MPN into --mpn= makes it part of a single option token, so it can never become an
  // option of its own.
  return {program, "thumbnails", "--mpn=" + mpn, "--force"};
}

}  // namespace pw::tools
