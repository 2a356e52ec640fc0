// The names of the files in a chip directory, in one place: every module that
// reads or writes a chip's files spells them through these.
#pragma once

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
inline std::string iso_png(std::string_view mpn) { return named(mpn, "-3d-iso.png"); }
inline std::string iso_yup_png(std::string_view mpn) { return named(mpn, "-3d-iso-yup.png"); }
inline std::string thumbs_json(std::string_view mpn) { return named(mpn, "-thumbs.json"); }
// "<MPN>-<kind>.svg" (kind "symbol" or "footprint") and the preview of one
// variant of it, "<MPN>-<kind>.<variant>.svg" (altium, fusion, pinmine, …).
inline std::string kind_svg(std::string_view mpn, std::string_view kind) {
  return named(mpn, "-") + std::string(kind) + ".svg";
}
inline std::string kind_variant_svg(std::string_view mpn, std::string_view kind, std::string_view variant) {
  return named(mpn, "-") + std::string(kind) + "." + std::string(variant) + ".svg";
}

}  // namespace pw::chip_file
