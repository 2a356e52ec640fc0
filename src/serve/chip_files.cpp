/*
 * Maps dashboard file requests onto files inside one chip directory. asset_content_type picks a
 * content type from a name's extension. thumb_file turns a thumbnail kind word into a file name
 * and a type. file_inside_chip resolves a requested name and refuses anything that does not end up
 * as a regular file under the resolved chip directory.
 */
#include "serve/chip_files.h"

#include "builtin/render/up_axis.h"
#include "core/text.h"
#include "library/chip_layout.h"
#include "library/library_root.h"

namespace pw {

namespace fs = std::filesystem;

namespace {

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

std::string asset_content_type(std::string_view file_name) {
  std::size_t slash = file_name.rfind('/');
  std::string_view name = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // "docs/.pdf" has its dot at position 0 and gets the generic type, while "docs/Sheet.PDF"
  // lower-cases to "pdf".
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext = ascii_lower(name.substr(dot + 1));
  if (ext == "pdf") return "application/pdf";
  if (ext == "step" || ext == "stp") return "application/STEP";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "json") return "application/json";
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "kicad_sym" || ext == "kicad_mod") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

std::optional<ThumbFile> thumb_file(const std::string& mpn, std::string_view kind) {
  for (std::string_view base : {"symbol", "footprint"}) {
    if (kind == base) return ThumbFile{chip_file::kind_svg(mpn, base), "image/svg+xml"};
    // The size test needs at least one character after the dot, so "symbol." matches nothing,
    // while "footprint.altium" yields the variant "altium".
    if (kind.size() > base.size() + 1 && kind.starts_with(base) && kind[base.size()] == '.') {
      std::string_view variant = kind.substr(base.size() + 1);
      if (contains(variant, "/") || contains(variant, "..")) return std::nullopt;
      return ThumbFile{chip_file::kind_variant_svg(mpn, base, variant), "image/svg+xml"};
    }
  }
  // Each up axis offers its thumb_kind word and the same word with "-lg" for the large image.
  for (const UpAxis& axis : up_axes())
    for (bool large : {false, true})
      if (kind == std::string(axis.thumb_kind) + (large ? "-lg" : ""))
        return ThumbFile{chip_file::iso_view_png(mpn, axis.view, large), "image/png"};
  return std::nullopt;
}

std::optional<fs::path> file_inside_chip(const fs::path& root, std::string_view mpn, std::string_view relative) {
  if (!is_valid_mpn(mpn) || has_nul(mpn)) return std::nullopt;
  // The checks run on decoded text, so an encoded ".." or NUL that reaches here is refused as
  // well.
  if (relative.empty() || relative.front() == '/' || contains(relative, "..") || has_nul(relative))
    return std::nullopt;
  // A chip folder or file may be a link; what it resolves to must still lie
  // inside the library, or a link to $HOME would serve the user's files.
  fs::path named = chip_dir(root, std::string(mpn));
  if (!check_chip_dir_inside_library(named)) return std::nullopt;
  std::error_code ec;
  // canonical fails for a path that does not exist, so a missing chip folder or file ends here as
  // nullopt.
  fs::path dir = fs::canonical(named, ec);
  if (ec) return std::nullopt;
  fs::path file = fs::canonical(dir / fs::path(std::string(relative)), ec);
  // lies_below compares resolved paths, so a link inside the chip folder that points elsewhere is
  // refused.
  if (ec || !lies_below(dir, file)) return std::nullopt;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

}  // namespace pw
