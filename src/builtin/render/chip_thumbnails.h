// The built-in thumbnail renderer of one chip: the symbol and footprint SVGs
// and the 3D views, with the bookkeeping files the dashboard reads
// (`<MPN>-thumbs.json`, `.thumb-errors.json`). It reports in the renderer's
// line format: "OK: sym → <file>", "ERROR: 3d <reason>".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pw::render {

namespace fs = std::filesystem;

struct ThumbnailRun {
  std::vector<std::string> lines;
  bool failed = false;  // some thumbnail could not be drawn
};

struct ThumbnailRequest {
  bool symbol = true;
  bool footprint = true;
  bool chip3d = true;
  // Redraw even what is newer than its source. A `.thumb-pending` marker in
  // the chip directory asks for the same and is removed afterwards.
  bool force = false;
};

ThumbnailRun render_chip_thumbnails(const fs::path& chip_dir, const std::string& mpn, const ThumbnailRequest& request);

// The symbol/footprint SVG of one KiCad file, as the side renders ask for it.
struct FileRender {
  bool ok = false;
  std::string message;
};
FileRender render_symbol_file(const fs::path& kicad_sym, const fs::path& svg);
FileRender render_footprint_file(const fs::path& kicad_mod, const fs::path& svg);

// The 3D view files drawn for a chip: "<MPN>-3d-iso.png", "-lg", the Y-up
// pair and the pair of the user's chosen axis (when it is another one).
struct ViewFile {
  std::string file;
  std::string up;
  int width, height;
};
std::vector<ViewFile> chip_view_files(const std::string& mpn, const std::string& chosen_up_axis);

}  // namespace pw::render
