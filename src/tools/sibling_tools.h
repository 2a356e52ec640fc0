// The command lines of the maker's sibling CAD tools, the PDF viewer server
// and this program's own re-invocations. Every one is built here, as an
// argument vector, so the contract with those programs lives in one file;
// callers run them through core/process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pw::tools {

namespace fs = std::filesystem;

using Argv = std::vector<std::string>;

// The sibling tools whose command lines are built here.
enum class SiblingTool { Pinmine, Tally, PartsSearch, Glyphcast, Symbol, Footprint, Sfconvert };

// What starts a tool: the argument vector its command words follow. Every
// command line below begins with it, so a tool can be answered by another
// program speaking the same command line by changing this one function.
Argv tool_command(SiblingTool tool);

// Datasheet extraction into the chip directory; the repair rounds of the
// validation loop point it at a specific PDF or model.
Argv pinmine_extract(const fs::path& chip_dir);
Argv pinmine_extract_with_pdf(const fs::path& chip_dir, const fs::path& pdf);
Argv pinmine_extract_with_model(const fs::path& chip_dir, const std::string& model);

// Cross-check of the symbol and footprint sources.
Argv tally_check(const fs::path& chip_dir);

// Distributor search; prints JSON hits per distributor.
Argv parts_search(const std::string& mpn);

// SVG rendering of a KiCad file or of the extractor's JSON.
Argv symbol_render(const fs::path& kicad_sym, const fs::path& svg);
Argv symbol_render_pinmine(const fs::path& extracted_json, const fs::path& svg);
Argv footprint_render(const fs::path& kicad_mod, const fs::path& svg);
Argv footprint_render_pinmine(const fs::path& extracted_json, const fs::path& svg);
// Fixes the pin placement in <chip>/<MPN>-footprint.extracted.json in place.
Argv footprint_placement(const fs::path& chip_dir, const std::string& mpn);

// Thumbnails of one chip, and the symbol outline after an orientation change.
Argv glyphcast_once(const std::string& mpn);
Argv glyphcast_rerender_outline(const std::string& mpn);

// Preview files of an alternative library (.lbr, .SchLib, .PcbLib).
Argv sfconvert(const fs::path& library_file, const fs::path& out_dir, const std::string& name);

// An EAGLE library from the chip's KiCad files, with its BOM attributes.
struct LbrBuild {
  std::optional<fs::path> symbol;     // --sym, only when the file exists
  std::optional<fs::path> footprint;  // --fp, only when the file exists
  std::string name;
  fs::path output;
  std::vector<std::string> bom_flags;  // see tools/bom_flags.h
};
Argv lbr_generate(const LbrBuild& build);
// The build for a chip directory: <MPN>.kicad_sym and <MPN>.kicad_mod when
// they are regular files, the chip's BOM flags, named after the MPN.
LbrBuild lbr_build_for_chip(const fs::path& chip_dir, const std::string& mpn, const fs::path& output);

// The viewer servers. `tool` is ruvo-symbol, ruvo-footprint or ruvo-lbr.
Argv viewer_serve(const std::string& tool, std::uint16_t port);
Argv step_view(std::uint16_t port, const fs::path& step_file);
Argv pdf_viewer_serve(std::uint16_t port);

// A webview tab of the workspace application.
Argv workspace_tab_open(const std::string& url);

Argv vscode_reveal(const fs::path& path);
Argv partloom_view_library(const fs::path& chip_dir);

// This program run again: `program` is its own executable path (or its name).
Argv partwell_serve(const std::string& program, std::uint16_t port);
Argv partwell_refetch(const std::string& program, const std::string& mpn, const std::string& format,
                      const std::string& source);
Argv partwell_validate(const std::string& program, const std::string& mpn);
Argv partwell_thumbnails(const std::string& program, const std::string& mpn);

}  // namespace pw::tools
