// The names of the files in a chip directory, in one place: every module that
// reads or writes a chip's files spells them through these.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pw::chip_file {

inline std::string named(std::string_view mpn, std::string_view suffix) {
  std::string name(mpn);
  name += suffix;
  return name;
}

// The chip record and the distributor data keep fixed names.
inline constexpr std::string_view kInfo = "info.json";
inline constexpr std::string_view kStock = "stock.json";
inline constexpr std::string_view kThumbErrors = ".thumb-errors.json";
inline constexpr std::string_view kThumbPending = ".thumb-pending";

// The CAD files.
inline std::string pdf(std::string_view mpn) { return named(mpn, ".pdf"); }
inline std::string datasheet_pdf(std::string_view mpn) { return named(mpn, "-datasheet.pdf"); }
inline std::string step(std::string_view mpn) { return named(mpn, ".step"); }
inline std::string stp(std::string_view mpn) { return named(mpn, ".stp"); }
inline std::string kicad_sym(std::string_view mpn) { return named(mpn, ".kicad_sym"); }
inline std::string kicad_mod(std::string_view mpn) { return named(mpn, ".kicad_mod"); }
inline std::string schlib(std::string_view mpn) { return named(mpn, ".SchLib"); }
inline std::string pcblib(std::string_view mpn) { return named(mpn, ".PcbLib"); }
inline std::string intlib(std::string_view mpn) { return named(mpn, ".IntLib"); }
inline std::string lbr(std::string_view mpn) { return named(mpn, ".lbr"); }
inline std::string cse_bundle(std::string_view mpn) { return named(mpn, ".cse-bundle.zip"); }
// The EAGLE library built for a tool when the chip's own .lbr is its own
// file ("export") or to be sent to Fusion ("send").
inline std::string export_lbr(std::string_view mpn) { return named(mpn, ".export.lbr"); }
inline std::string send_lbr(std::string_view mpn) { return named(mpn, ".send.lbr"); }

// "<MPN>.<ext>" for an extension given as a word ("kicad_sym", "SchLib").
inline std::string with_extension(std::string_view mpn, std::string_view ext) {
  return named(mpn, ".") + std::string(ext);
}
// A per-origin copy of one of the chip's files, "<MPN>.<variant>.<ext>"
// ("ABC.snapmagic.kicad_sym"), and the variant read back from a file name:
// nullopt for the chip's own file and any other name. A variant is not
// empty and holds no ".".
inline std::string variant_file(std::string_view mpn, std::string_view variant, std::string_view ext) {
  return named(mpn, ".") + std::string(variant) + "." + std::string(ext);
}
inline std::optional<std::string> variant_of(std::string_view name, std::string_view mpn, std::string_view ext) {
  const std::size_t outer = mpn.size() + 1, inner = ext.size() + 1;
  if (name.size() <= outer + inner || !name.starts_with(mpn) || name[mpn.size()] != '.') return std::nullopt;
  if (!name.ends_with(ext) || name[name.size() - inner] != '.') return std::nullopt;
  std::string_view variant = name.substr(outer, name.size() - outer - inner);
  if (variant.find('.') != std::string_view::npos) return std::nullopt;
  return std::string(variant);
}
// A per-origin copy beside any file of the chip: `variant_file` for
// "<MPN>.<ext>", else the origin before the name's last extension.
inline std::string origin_variant(std::string_view mpn, std::string_view name, std::string_view origin) {
  std::string primary = named(mpn, ".");
  if (name.starts_with(primary)) return variant_file(mpn, origin, name.substr(primary.size()));
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name) + "." + std::string(origin);
  return std::string(name.substr(0, dot)) + "." + std::string(origin) + std::string(name.substr(dot));
}

// Records other modules keep beside them.
inline std::string provenance(std::string_view mpn) { return named(mpn, "-file-provenance.json"); }
inline std::string fetch_log(std::string_view mpn) { return named(mpn, "-fetch-log.json"); }
inline std::string validation_status(std::string_view mpn) { return named(mpn, "-validation-status.json"); }
inline std::string tally_result(std::string_view mpn) { return named(mpn, "-tally.result.json"); }
inline std::string extraction_result(std::string_view mpn) { return named(mpn, "-extraction.result.json"); }
inline std::string symbol_extracted(std::string_view mpn) { return named(mpn, "-symbol.extracted.json"); }
inline std::string footprint_extracted(std::string_view mpn) { return named(mpn, "-footprint.extracted.json"); }
inline std::string partloom(std::string_view mpn) { return named(mpn, ".partloom.json"); }

// Thumbnails.
inline std::string symbol_svg(std::string_view mpn) { return named(mpn, "-symbol.svg"); }
inline std::string footprint_svg(std::string_view mpn) { return named(mpn, "-footprint.svg"); }
inline std::string authoritative_footprint_svg(std::string_view mpn) {
  return named(mpn, "-footprint.authoritative.svg");
}
// The 3D views: "<MPN>-3d-iso.png" with Z up, "<MPN>-3d-iso-<view>.png" in
// another orientation (`view` is the up-axis table's word: "yup", "xdown",
// …), and "-lg" before ".png" for the large picture.
inline std::string iso_view_png(std::string_view mpn, std::string_view view, bool large = false) {
  std::string name = named(mpn, "-3d-iso");
  if (!view.empty()) name += "-" + std::string(view);
  if (large) name += "-lg";
  return name + ".png";
}
inline std::string iso_png(std::string_view mpn) { return iso_view_png(mpn, ""); }
inline std::string iso_yup_png(std::string_view mpn) { return iso_view_png(mpn, "yup"); }
inline std::string thumbs_json(std::string_view mpn) { return named(mpn, "-thumbs.json"); }
// "<MPN>-<kind>.svg" (kind "symbol" or "footprint") and the preview of one
// variant of it, "<MPN>-<kind>.<variant>.svg" (altium, fusion, pinmine, …).
inline std::string kind_svg(std::string_view mpn, std::string_view kind) {
  return named(mpn, "-") + std::string(kind) + ".svg";
}
inline std::string kind_variant_svg(std::string_view mpn, std::string_view kind, std::string_view variant) {
  return named(mpn, "-") + std::string(kind) + "." + std::string(variant) + ".svg";
}
// What the library converter writes for one picture of an alternative
// library: "<MPN>.<origin>-<kind>.svg", renamed to `kind_variant_svg`.
inline std::string converted_svg(std::string_view mpn, std::string_view origin, std::string_view kind) {
  return named(mpn, ".") + std::string(origin) + "-" + std::string(kind) + ".svg";
}

}  // namespace pw::chip_file
