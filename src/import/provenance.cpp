/*
 * Reads, writes and updates the per-chip JSON map from file name to where that file came from, and
 * makes per-origin copies of a chip's KiCad symbol and footprint. record_provenance takes the file
 * lock and does a read-modify-write through read_provenance_map and write_provenance_map.
 * variant_origin supplies the word that make_variant_copies puts into each copy's name.
 */
#include "import/provenance.h"

#include "core/file_io.h"
#include "core/file_set_aside.h"
#include "core/file_lock.h"
#include "library/chip_layout.h"

namespace pw {

std::optional<Provenance> provenance_from_options(const std::string& discovery_source,
                                                  const std::string& content_origin, const std::string& source_url) {
  // Matching all three defaults exactly means nothing was given, so no record is made at all.
  if (discovery_source == "unknown" && content_origin == "unknown" && source_url.empty()) return std::nullopt;
  return Provenance{discovery_source, content_origin, source_url};
}

std::filesystem::path provenance_path(const std::filesystem::path& chip_dir, const std::string& mpn) {
  return chip_dir / chip_file::provenance(mpn);
}

Json read_provenance_map(const std::filesystem::path& chip_dir, const std::string& mpn) {
  auto value = read_json_value(provenance_path(chip_dir, mpn));
  if (!value || !value->is_object()) return Json::object();
  return std::move(*value);
}

Status write_provenance_map(const std::filesystem::path& chip_dir, const std::string& mpn, const Json& map,
                            std::uint64_t now) {
  // The map was read as empty from a file that is not an object: that file
  // is kept aside before it is replaced.
  auto path = provenance_path(chip_dir, mpn);
  // If the old file cannot be set aside, its error is returned and the map is not written, so the
  // unreadable file is not lost to the overwrite.
  if (auto kept = keep_aside_unless_json(path, false, now); !kept) return kept.error();
  return write_json_file(path, map);
}

Status record_provenance(const std::filesystem::path& chip_dir, const std::string& mpn,
                         const std::vector<std::string>& names, const Provenance& provenance, std::uint64_t now) {
  // The whole read-modify-write runs inside locked_update, so two imports recording at once cannot
  // drop each other's entries; entries for names not listed are written back exactly as read.
  return locked_update(provenance_path(chip_dir, mpn), [&] {
    Json map = read_provenance_map(chip_dir, mpn);
    for (const auto& name : names) {
      // Every listed name gets the same record, replacing any earlier one, stamped with the
      // caller's now.
      map[name] = Json{{"discovery_source", provenance.discovery_source},
                       {"content_origin", provenance.content_origin},
                       {"url", provenance.source_url},
                       {"fetched_at", now}};
    }
    return write_provenance_map(chip_dir, mpn, map, now);
  });
}

std::string variant_origin(const Provenance& provenance) {
  // Only an empty content_origin falls back; "unknown" is not empty and is kept. For example
  // "Vendor-X 3" reduces to "vendorx3", and any other character is dropped.
  const std::string& source =
      provenance.content_origin.empty() ? provenance.discovery_source : provenance.content_origin;
  std::string reduced;
  for (char c : source) {
    if (c >= 'A' && c <= 'Z') reduced.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) reduced.push_back(c);
  }
  return reduced;
}

std::vector<std::string> make_variant_copies(const std::filesystem::path& chip_dir, const std::string& mpn,
                                             const std::vector<std::string>& names, const Provenance& provenance) {
  std::string origin = variant_origin(provenance);
  // Files authored from the datasheet carry their own variant naming.
  if (origin.empty() || origin == "pinmine") return {};
  std::vector<std::string> written;
  for (const char* ext : {"kicad_sym", "kicad_mod"}) {
    std::string primary = chip_file::with_extension(mpn, ext);
    // A copy is made only when that extension's primary file is among the names just imported.
    if (std::find(names.begin(), names.end(), primary) == names.end()) continue;
    std::string copy = chip_file::variant_file(mpn, origin, ext);
    // A failed copy is left out of the returned list without stopping the other extension.
    if (copy_file_atomic(chip_dir / primary, chip_dir / copy)) written.push_back(copy);
  }
  return written;
}

}  // namespace pw
